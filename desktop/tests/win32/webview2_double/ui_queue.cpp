/*
 * Runs queued functions on the thread that called start_ui_queue: post appends to a locked deque
 * and sends one message to a hidden message-only window, whose procedure takes one function per
 * message. That thread must pump messages, and the window must exist before the first post. A
 * detached reader thread feeds standard input lines through the same queue.
 */
#include "ui_queue.h"

#include <windows.h>

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace webview2_double {
namespace {

constexpr UINT kRunWork = WM_APP + 0x2f0;

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  HWND window = nullptr;
};

Queue& queue() {
  static Queue instance;
  return instance;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != kRunWork)
    return DefWindowProcW(window, message, w, l);
  std::function<void()> next;
  {
    std::lock_guard lock(queue().mutex);
    if (queue().work.empty())
      return 0;
    // Moved out under the lock but run after it is released, so the work may itself call post
    // without deadlocking.
    next = std::move(queue().work.front());
    queue().work.pop_front();
  }
  next();
  return 0;
}

}  // namespace

void start_ui_queue() {
  if (queue().window)
    return;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KestraneWebView2Double";
  RegisterClassW(&window_class);
  queue().window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, window_class.hInstance, nullptr);
}

void post(std::function<void()> work) {
  HWND window = nullptr;
  {
    std::lock_guard lock(queue().mutex);
    queue().work.push_back(std::move(work));
    window = queue().window;
  }
  PostMessageW(window, kRunWork, 0, 0);
}

void start_command_reader(std::function<void(const std::string& line)> run) {
  std::thread([run = std::move(run)] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // Text with CRLF line ends leaves a carriage return that getline keeps.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      post([run, line] { run(line); });
    }
  }).detach();
}

}  // namespace webview2_double
