/*
 * Feeds packages built in memory to the reader of Debian control data and compares one line of
 * text for each. A package is an ar archive whose first member gives the format, followed by a
 * control archive: a tar, often compressed, that holds the control file. The cases work inwards
 * through these layers, mostly breaking one at a time, and expect the error of that layer.
 */
#include "src/updater/deb_control.h"

#include <gtest/gtest.h>

#include "tests/unit/test_deb.h"

namespace kestrane {
namespace {

using namespace testing;

// A success becomes package, version and architecture with spaces between them, and a failure
// becomes its message, so one expected string covers both.
std::string read(const std::string& deb) {
  const auto result =
      updater::read_deb_control({reinterpret_cast<const std::uint8_t*>(deb.data()), deb.size()});
  if (!result)
    return result.error();
  const auto& c = *result;
  return c.package + " " + c.version + " " + c.architecture;
}

const std::string kControl = control_text("kestrane-desktop", "0.1.3", "amd64");
// The valid first member, which the archives put together by hand below place right after the
// magic.
const std::string kFormat = ar_member("debian-binary", "2.0\n");

TEST(DebControlTest, ReadsTheControlFileOrSaysWhatIsWrong) {
  const std::string good = deb_with({kControl});
  // The plain tar, for cases that compress, cut or wrap it themselves.
  const std::string tar = tar_entry("./control", kControl) + tar_end();
  // A control archive that expands to far more than any control file: a bomb of zeros.
  const std::string bomb = gzip(tar_entry("./control", std::string(64 << 20, '\0')) + tar_end());
  // The cuts follow the ar layout: 8 bytes of magic, then for each member a 60-byte header and its
  // data, here the 4 bytes of `2.0\n`. So 8 + 60 + 4 + 30 = 102 ends inside the second header, and
  // 8 + 60 + 4 + 60 + 20 = 152 ends 20 bytes into the second member's data.
  const struct {
    const char* what;
    // `deb_with` builds a whole package, while cases about the outer layers join members by hand.
    // Within a member's header the size takes ten characters from offset 48 and the end mark two
    // from offset 58; the `replace` calls overwrite these. The tar cut to 600 bytes keeps its
    // 512-byte header and only 88 bytes after it.
    std::string deb;
    // Messages are compared word for word, so rewording one in the reader needs a change here. The
    // bomb holds 64 << 20 = 67108864 zeros, sixteen times the limit of 4194304 bytes named in its
    // message.
    std::string read;
  } cases[] = {
      {"gz", good, "kestrane-desktop 0.1.3 amd64"},
      {"xz", deb_with({kControl, "xz"}), "kestrane-desktop 0.1.3 amd64"},
      {"control without ./", deb_with({kControl, "gz", "control"}), "kestrane-desktop 0.1.3 amd64"},
      {"GNU ar names end with a slash",
       "!<arch>\n" + ar_member("debian-binary/", "2.0\n") + ar_member("control.tar/", tar),
       "kestrane-desktop 0.1.3 amd64"},
      {"fields in any case, values trimmed",
       deb_with({"package:  kestrane-desktop \nVERSION:0.1.3\r\narchitecture:\tamd64\n"}),
       "kestrane-desktop 0.1.3 amd64"},
      {"empty", "", "the package is not a Debian package: it is not an ar archive"},
      {"ar magic only", "!<arch>\n", "the package is not a Debian package: it is empty"},
      {"no format member first", "!<arch>\n" + ar_member("control.tar", tar),
       "the package is not a Debian package: it has no `debian-binary` member of format 2"},
      {"format 3", "!<arch>\n" + ar_member("debian-binary", "3.0\n"),
       "the package is not a Debian package: it has no `debian-binary` member of format 2"},
      {"no control archive", "!<arch>\n" + kFormat + ar_member("data.tar.gz", gzip(tar_end())),
       "the package is not a Debian package: it has no control archive"},
      {"header cut short", good.substr(0, 8 + 60 + 4 + 30),
       "the package is not a Debian package: an archive member's header is cut short"},
      {"member larger than the archive", good.substr(0, 8 + 60 + 4 + 60 + 20),
       "the package is not a Debian package: an archive member's size is wrong"},
      {"size not a number",
       "!<arch>\n" + ar_member("debian-binary", "2.0\n").replace(48, 10, "-4        "),
       "the package is not a Debian package: an archive member's size is wrong"},
      {"damaged header", "!<arch>\n" + ar_member("debian-binary", "2.0\n").replace(58, 2, "xx"),
       "the package is not a Debian package: an archive member's header is damaged"},
      {"zstd", "!<arch>\n" + kFormat + ar_member("control.tar.zst", "(\xb5/\xfd"),
       "the package is not a Debian package: its control archive `control.tar.zst` is in a "
       "compression this program does not read"},
      {"damaged gzip", "!<arch>\n" + kFormat + ar_member("control.tar.gz", "\x1f\x8b garbage"),
       "the package is not a Debian package: its control archive cannot be read: the gzip data is "
       "damaged"},
      {"gzip cut short",
       "!<arch>\n" + kFormat + ar_member("control.tar.gz", gzip(tar).substr(0, 40)),
       "the package is not a Debian package: its control archive cannot be read: the gzip data "
       "ends early"},
      {"xz cut short", "!<arch>\n" + kFormat + ar_member("control.tar.xz", xz(tar).substr(0, 40)),
       "the package is not a Debian package: its control archive cannot be read: the xz data ends "
       "early"},
      {"expands without bound", "!<arch>\n" + kFormat + ar_member("control.tar.gz", bomb),
       "the package is not a Debian package: its control archive cannot be read: it expands to "
       "more than 4194304 bytes"},
      {"no control file", deb_with({kControl, "gz", "./postinst"}),
       "the package is not a Debian package: the control archive has no control file"},
      {"control file cut short",
       "!<arch>\n" + kFormat +
           ar_member("control.tar", tar_entry("./control", kControl).substr(0, 600)),
       "the package is not a Debian package: a file in the control archive is cut short"},
      {"no Package field", deb_with({"Version: 0.1.3\nArchitecture: amd64\n"}),
       "the package is not a Debian package: the control file has no `Package`"},
      {"empty Version", deb_with({"Package: kestrane-desktop\nVersion:\nArchitecture: amd64\n"}),
       "the package is not a Debian package: the control file has no `Version`"},
      {"a second paragraph", deb_with({kControl + "\n" + kControl}),
       "the package is not a Debian package: the control file names `Package` twice"},
      {"a line that is no field", deb_with({"Package kestrane-desktop\n"}),
       "the package is not a Debian package: the control file has a line that is no field"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.deb), c.read) << c.what;
}

}  // namespace
}  // namespace kestrane
