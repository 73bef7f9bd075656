#include <windows.h>

#include <objbase.h>

#include <exception>
#include <memory>
#include <string>

#include "shell/diagnostics.h"
#include "shell/platform.h"
#include "shell/start_error.h"
#include "shell/utf16.h"
#include "shell/win32/own_program.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/system_error.h"
#include "shell/win32/webview2/start_failure_box.h"
#include "shell/win32/win32_shell.h"
#include "shell/windows/instance_names.h"

namespace kestrane::shell {
namespace win32 {
namespace {

// The main thread is a single-threaded apartment, as the shell's and the web view's COM
// objects expect.
class ComApartment {
 public:
  ComApartment()
      : initialized_(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialized_)
      ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

windows::InstanceNames names_for(const AppConfig& config) {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
    session = 0;
  return windows::instance_names(to_utf16(config.identifier), session);
}

class Win32Platform final : public Platform {
 public:
  int run(const AppConfig& config, AppHooks hooks) override {
    const windows::InstanceNames names = names_for(config);
    listener_ = InstanceListener::claim(names);
    if (!listener_) {
      // Another instance runs: it shows its panel, and this start ends.
      if (const auto handed = hand_over_to_running_instance(names); !handed)
        report_event("the running instance did not answer: " + handed.error());
      return 0;
    }
    // Where the program was started from, read before an update can replace the file there.
    const std::wstring program_path = own_program_path();
    hooks_ = std::move(hooks);
    try {
      shell_ = std::make_unique<Win32Shell>(config, program_path);
      if (!shell_->ready())
        throw StartError("the main thread's message window could not be created");
      if (hooks_.manage)
        hooks_.manage(shell_->states());
      if (hooks_.commands)
        shell_->set_commands(hooks_.commands(*shell_));
      if (hooks_.setup)
        hooks_.setup(*shell_);
    } catch (const std::exception& error) {
      report_line(kStartFailurePrefix + std::string(error.what()));
      // Started from the desktop, the program has no console: the box is what the user sees.
      webview2::show_start_failure(error.what());
      return kStartFailureStatus;
    }
    const int status = shell_->run_loop(listener_.get(), [this] {
      if (hooks_.second_launch)
        hooks_.second_launch(*shell_);
    });
    if (shell_->restart_requested()) {
      // The new program must find no running instance.
      listener_.reset();
      start_again(program_path);
    }
    return status;
  }

 private:
  ComApartment apartment_;
  AppHooks hooks_;
  std::unique_ptr<InstanceListener> listener_;
  // Kept until the process ends: tasks on other threads may still use the shell.
  std::unique_ptr<Win32Shell> shell_;
};

}  // namespace
}  // namespace win32

std::unique_ptr<Platform> make_platform() {
  return std::make_unique<win32::Win32Platform>();
}

}  // namespace kestrane::shell
