/*
 * Checks the XDG autostart entry that starts the program at login: writing, reading back and
 * removing the file, escaping the program path for its two keys, and finding the file's place.
 * Most tests are pure text comparisons, while those that touch the disk work in a temporary
 * directory. The entry path test changes the process environment and puts it back at the end.
 */
#include "shell/support/xdg_autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/unit/temp_dir.h"

namespace kestrane::shell {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  testing::TempDir dir;
  // Neither "config" nor "autostart" exists yet, so enable() has to create the directories as well
  // as the file.
  const auto entry = dir.path() / "config" / "autostart" / "app.kestrane.desktop.desktop";
  XdgAutostart item(entry, "/opt/kestrane/kestrane-desktop");
  EXPECT_EQ(item.is_enabled(), false);
  EXPECT_TRUE(item.enable());
  EXPECT_EQ(item.is_enabled(), true);
  const std::string text = read(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/kestrane/kestrane-desktop\"\n"), std::string::npos);
  // Without it a session keeps trying to start a program the package removal took away.
  EXPECT_NE(text.find("\nTryExec=/opt/kestrane/kestrane-desktop\n"), std::string::npos);
  EXPECT_TRUE(item.disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(item.is_enabled(), false);
}

TEST(XdgAutostartTest, HiddenEntryCountsAsOff) {
  testing::TempDir dir;
  const auto entry = dir.path() / "k.desktop";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // is_enabled() reads it. Spaces around "=" must be accepted.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nHidden = true\n";
  EXPECT_EQ(XdgAutostart(entry, "/x").is_enabled(), false);
  // Opening the file again truncates it. Hidden now stands in another group, so it must not switch
  // the entry off.
  std::ofstream(entry) << "[Desktop Entry]\nExec=/x\n[Other]\nHidden=true\n";
  EXPECT_EQ(XdgAutostart(entry, "/x").is_enabled(), true);
}

TEST(XdgAutostartTest, ExecQuotingKeepsThePathOneArgument) {
  EXPECT_EQ(quote_exec_argument("/home/a b/k"), "\"/home/a b/k\"");
  // Two layers of escaping apply: quoting turns $ into \$, then the string value rule doubles that
  // backslash, giving \\$. A percent sign is doubled so that it is not read as a field code.
  EXPECT_EQ(quote_exec_argument("/x/$HOME`id`\"%u"), "\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"%%u\"");
}

// TryExec is a plain string, not a command line, so $, quotes and % stay as they are. Only
// backslashes, control characters and a leading space are escaped.
TEST(XdgAutostartTest, TryExecNamesTheSamePathAsExec) {
  const struct {
    const char* path;
    const char* try_exec;
  } cases[] = {
      {"/home/a b/k", "/home/a b/k"}, {"/x/$HOME`id`\"%u", "/x/$HOME`id`\"%u"},
      {"/x\\y", "/x\\\\y"},           {"/x\ny\tz\r", "/x\\ny\\tz\\r"},
      {" /lead", "\\s/lead"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_string_value(c.path), c.try_exec) << c.path;
    const std::string text = autostart_entry_text(c.path);
    EXPECT_NE(text.find(std::string("\nTryExec=") + c.try_exec + "\n"), std::string::npos) << text;
  }
}

TEST(XdgAutostartTest, EntryPathFollowsTheConfigDirectory) {
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  // Copied now because setenv may invalidate the pointer getenv returned.
  const std::string saved = saved_config ? saved_config : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(autostart_entry_path("app.kestrane.desktop"),
            std::filesystem::path("/tmp/cfg/autostart/app.kestrane.desktop.desktop"));
  // A relative directory is ignored and the default under .config is used.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(autostart_entry_path("a")->parent_path().parent_path().filename(), ".config");
  if (saved_config) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(XdgAutostartTest, EnableFailsWhereNothingCanBeWritten) {
  testing::TempDir dir;
  // A regular file stands where a directory is needed, so creation fails whatever the user's
  // rights are.
  std::ofstream(dir.path() / "file") << "x";
  XdgAutostart item(dir.path() / "file" / "autostart" / "k.desktop", "/x");
  EXPECT_FALSE(item.enable());
  EXPECT_EQ(item.is_enabled(), false);
  // With no entry path the state is unknown, which differs from off.
  EXPECT_EQ(XdgAutostart(std::nullopt, "/x").is_enabled(), std::nullopt);
}

}  // namespace
}  // namespace kestrane::shell
