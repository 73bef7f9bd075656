#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "src/lib/app_access.h"
#include "src/lib/managed_app_states.h"
#include "src/lib/update_service.h"
#include "tests/unit/fake_shell.h"
#include "tests/unit/temp_dir.h"

namespace kestrane::testing {

// An update service that never gets past its first wait and has nothing to check.
inline UpdaterWiring idle_updater() {
  UpdaterWiring wiring;
  wiring.current_version = "0.1.2";
  wiring.sleep = [](std::chrono::seconds) {
    // Blocks the update loop's thread until the test program ends.
    std::promise<void>().get_future().wait();
  };
  return wiring;
}

// The application's state registered on a fake shell whose settings live in a temporary folder.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : shell(dir.path() / "data") { manage_app_states(shell.states(), idle_updater()); }

  std::filesystem::path settings_file() const { return dir.path() / "data" / "settings.json"; }

  void write_settings(const std::string& text) {
    std::filesystem::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << text;
  }

  nlohmann::json read_settings() const {
    std::ifstream in(settings_file());
    return nlohmann::json::parse(in);
  }

  AppState state() {
    return app_state(shell).with([](AppState& s) { return s; });
  }
  FakeWindow* panel() { return shell.fake_window("main"); }

  // Runs posted main-thread work until the condition holds, for work that tasks and worker
  // threads post.
  template <class Condition>
  bool drain_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (shell.drain(); !condition(); shell.drain()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempDir dir;
  FakeShell shell;
};

}  // namespace kestrane::testing
