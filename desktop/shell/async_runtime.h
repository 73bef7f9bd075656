#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrane::shell {

// Runs asynchronous commands off the main thread. A task owns whatever it captures, so it may
// outlive the call that started it; work it needs on the main thread goes through the shell.
class AsyncRuntime {
 public:
  void spawn(std::function<void()> task) { std::thread(std::move(task)).detach(); }

  // Runs blocking work (network, disk) on a thread of its own; the future reports its result or
  // the exception it ended with.
  template <class F>
  auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F>> {
    return std::async(std::launch::async, std::forward<F>(work));
  }
};

}  // namespace kestrane::shell
