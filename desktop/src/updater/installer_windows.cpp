#include "src/updater/installer.h"

namespace kestrane::updater {

// The Windows installer's run is not part of this build yet: an update is found, downloaded and
// verified, and its installation fails with this text rather than pretending to succeed.
std::optional<std::string> install_package(const UpdateDescriptor&, const Package&) {
  return std::string("this build cannot install updates on Windows");
}

}  // namespace kestrane::updater
