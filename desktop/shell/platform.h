#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/managed_state.h"
#include "shell/window_shell.h"

namespace kestrane::shell {

struct AppConfig {
  std::string identifier;  // "app.kestrane.desktop"
};

// How the application is assembled on the window shell: services, managed state, the setup step.
struct AppHooks {
  std::function<void(Shell&)> second_launch;   // main thread; arguments are ignored
  std::function<void(ManagedStates&)> manage;  // registers the shared records before the build
  std::function<void(Shell&)> setup;           // main thread, before any event; throws StartError
  std::function<Commands(Shell&)> commands;    // answers the pages' calls through the bridge
};

// The platform's window shell: builds it, runs setup and the event loop, returns the exit status.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual int run(const AppConfig& config, AppHooks hooks) = 0;
};

// Defined by the backend linked into the executable.
std::unique_ptr<Platform> make_platform();

}  // namespace kestrane::shell
