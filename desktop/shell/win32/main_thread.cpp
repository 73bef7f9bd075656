/*
 * Runs work on the thread that owns a hidden message window. Other threads reach it through
 * post(), which fills a locked queue and wakes the window with a private message; timers and
 * handlers for further messages are kept in maps without a lock and belong to the main thread.
 * Everything arrives in handle_message(), so nothing runs unless that thread pumps messages.
 */
#include "shell/win32/main_thread.h"

#include <algorithm>
#include <utility>

namespace kestrane::shell::win32 {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;

}  // namespace

MainThread::MainThread()
    : window_(create_target_window(WindowKind::messages, *this, 0, 0, L"", 0, 0, 0, 0)) {}

void MainThread::post(std::function<void()> work) {
  bool first = false;
  {
    std::lock_guard lock(posted_mutex_);
    // Read before the push: three posts in a row send one message, because only the first finds
    // the queue empty.
    first = posted_.empty();
    posted_.push_back(std::move(work));
  }
  // One message wakes the loop for everything queued until it runs.
  if (first)
    ::PostMessageW(window_.get(), kRunPosted, 0, 0);
}

void MainThread::run_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted_mutex_);
    // Taking the whole queue lets the work run without the lock, so it may call post() itself.
    // Such work lands in the emptied queue, sends a new message and runs in a later round.
    batch.swap(posted_);
  }
  for (auto& work : batch)
    work();
}

TimerId MainThread::start_timer(std::chrono::milliseconds delay, std::function<void()> work) {
  const TimerId id = next_timer_++;
  // Keeps the delay within what SetTimer accepts, so a delay of 0 or a negative one becomes 10 ms,
  // and the cast to UINT cannot overflow.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM,
                                                             USER_TIMER_MAXIMUM);
  if (!::SetTimer(window_.get(), static_cast<UINT_PTR>(id), static_cast<UINT>(ms), nullptr)) {
    // Without a system timer the work still runs, at once rather than never.
    post(std::move(work));
    return id;
  }
  timers_[id] = std::move(work);
  return id;
}

void MainThread::cancel_timer(TimerId timer) {
  // A WM_TIMER may already be queued when the timer is killed; with its entry gone,
  // handle_message() finds nothing to run.
  if (timers_.erase(timer) > 0)
    ::KillTimer(window_.get(), static_cast<UINT_PTR>(timer));
}

void MainThread::on_message(UINT message, std::function<void(WPARAM, LPARAM)> handler) {
  // A second handler for the same message replaces the first. WM_TIMER and kRunPosted are handled
  // before this map is searched, so handlers for them are not called.
  handlers_[message] = std::move(handler);
}

LRESULT MainThread::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    run_posted();
    return 0;
  }
  if (message == WM_TIMER) {
    // System timers repeat until killed, so the timer is stopped first to make the work run once.
    const TimerId id = static_cast<TimerId>(wparam);
    ::KillTimer(window, wparam);
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
      // The work leaves the map before it runs, so it can start or cancel timers without
      // disturbing the entry in use.
      auto work = std::move(it->second);
      timers_.erase(it);
      work();
    }
    return 0;
  }
  if (const auto it = handlers_.find(message); it != handlers_.end()) {
    it->second(wparam, lparam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kestrane::shell::win32
