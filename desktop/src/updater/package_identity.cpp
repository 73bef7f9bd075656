/*
 * Compares what a package says about itself with the update that was announced, and words the
 * first difference as the error. The target's installer kind picks the reader: a .deb's control
 * file gives name, version and architecture, the Windows setup's version resource gives product
 * name and version. The announced semantic version and the target's architecture are turned into
 * their Debian forms before a .deb is compared, while the setup's version must equal the announced
 * text exactly.
 */
#include "src/updater/package_identity.h"

#include "src/updater/deb_control.h"
#include "src/updater/pe_version.h"

namespace kestrane::updater {
namespace {

shell::Outcome check_deb_identity(const Target& target, const std::string& announced_version,
                                  std::span<const std::uint8_t> package) {
  auto control = read_deb_control(package);
  if (!control)
    return std::unexpected(control.error());
  if (control->package != kPackageName)
    return std::unexpected("the package is `" + control->package + "`, not `" + kPackageName + "`");
  const std::string version = debian_version(announced_version);
  if (control->version != version) {
    return std::unexpected("the package holds version " + control->version +
                           ", but the update endpoint announced " + version);
  }
  // An architecture missing from the table gives an empty name, which matches no named
  // architecture; the message then shows the target's own name for it.
  const std::string architecture = debian_architecture(target.arch);
  if (control->architecture != architecture) {
    return std::unexpected("the package is built for " + control->architecture +
                           ", not for this machine's " +
                           (architecture.empty() ? target.arch : architecture));
  }
  return {};
}

// The Windows installer's version resource names the product and the release it installs.
shell::Outcome check_setup_identity(const std::string& announced_version,
                                    std::span<const std::uint8_t> package) {
  const auto strings = read_version_strings(package);
  if (!strings)
    return std::unexpected(strings.error());
  // A missing string reads as empty, so a setup without a ProductName fails the comparison below
  // instead of needing an error of its own.
  const auto value = [&](const char* key) {
    const auto found = strings->find(key);
    return found == strings->end() ? std::string() : found->second;
  };
  if (value("ProductName") != kProductName) {
    return std::unexpected("the installer is `" + value("ProductName") + "`, not `" + kProductName +
                           "`");
  }
  if (value("ProductVersion") != announced_version) {
    return std::unexpected("the installer holds version " + value("ProductVersion") +
                           ", but the update endpoint announced " + announced_version);
  }
  return {};
}

}  // namespace

shell::Outcome check_package_identity(const Target& target, const std::string& announced_version,
                                      std::span<const std::uint8_t> package) {
  if (target.installer_kind == "deb")
    return check_deb_identity(target, announced_version, package);
  if (target.installer_kind == "nsis")
    return check_setup_identity(announced_version, package);
  // Other kinds succeed without a look at the package, so success here does not prove that an
  // identity was checked.
  return {};
}

std::string debian_version(const std::string& semver) {
  // The pre-release begins at the first hyphen: major, minor and patch hold none.
  const auto hyphen = semver.find('-');
  // A hyphen after the plus belongs to the build metadata: 1.0.0+build-5 has no pre-release and
  // stays as it is.
  const auto plus = semver.find('+');
  if (hyphen == std::string::npos || (plus != std::string::npos && plus < hyphen))
    return semver;
  std::string deb = semver;
  // Only the first hyphen changes, so 1.0.0-rc-1 becomes 1.0.0~rc-1.
  deb[hyphen] = '~';
  return deb;
}

std::string debian_architecture(const std::string& arch) {
  struct Name {
    const char* arch;
    const char* debian;
  };
  static constexpr Name kNames[] = {
      {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"i686", "i386"},
      {"x86", "i386"},     {"armv7", "armhf"},   {"riscv64", "riscv64"},
  };
  for (const auto& name : kNames) {
    if (arch == name.arch)
      return name.debian;
  }
  return "";
}

}  // namespace kestrane::updater
