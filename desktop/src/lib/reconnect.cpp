#include "src/lib/reconnect.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "src/lib/app_access.h"
#include "src/lib/failure_page.h"
#include "src/lib/server_probe.h"
#include "src/lib/start_page.h"

namespace kestrane {
namespace {

std::optional<ServerAddress> current_server(shell::Shell& shell) {
  return app_state(shell).with([](AppState& s) { return s.server; });
}

void cancel(shell::Shell& shell, std::optional<shell::TimerId> timer) {
  if (timer)
    shell.cancel_timer(*timer);
}

std::optional<shell::TimerId> take_answer_timeout(shell::Shell& shell) {
  return reconnect_state(shell).with(
      [](Reconnect& r) { return std::exchange(r.answer_timeout, std::nullopt); });
}

void show_failure_page(shell::Shell& shell, const shell::LoadFailure& failure) {
  navigate_panel(shell, failure_page_url(failure));
}

void probe_then_load(shell::Shell& shell);

void schedule_retry(shell::Shell& shell) {
  if (!current_server(shell))
    return;
  const auto delay =
      reconnect_state(shell).with([](Reconnect& r) -> std::optional<std::chrono::seconds> {
        if (!r.failure_page_shown || r.retry_timer || r.probing || r.answer_timeout)
          return std::nullopt;
        return retry_delay(r.retries);
      });
  if (!delay)
    return;
  const shell::TimerId timer = shell.start_timer(*delay, [&shell] {
    reconnect_state(shell).with([](Reconnect& r) {
      r.retry_timer.reset();
      ++r.retries;
    });
    probe_then_load(shell);
  });
  reconnect_state(shell).with([&](Reconnect& r) { r.retry_timer = timer; });
}

void probe_finished(shell::Shell& shell, bool answers) {
  bool still_shown = false;
  bool again = false;
  reconnect_state(shell).with([&](Reconnect& r) {
    r.probing = false;
    again = std::exchange(r.probe_again, false);
    still_shown = r.failure_page_shown;
  });
  if (!still_shown)
    return;
  if (answers) {
    navigate_start_page(shell);
  } else if (again) {
    probe_then_load(shell);
  } else {
    schedule_retry(shell);
  }
}

// The dashboard is loaded only once its server accepts a connection, so that a server that is
// still away costs one refused connection per retry and the failure page stays as it is.
void probe_then_load(shell::Shell& shell) {
  const auto server = current_server(shell);
  if (!server)
    return;
  const bool start = reconnect_state(shell).with([](Reconnect& r) {
    if (!r.failure_page_shown || r.probing || r.answer_timeout)
      return false;
    r.probing = true;
    return true;
  });
  if (!start)
    return;
  const std::string host = server->url().host.value_or("");
  const std::uint16_t port = server->port_or_default();
  shell.runtime().spawn([&shell, host, port] {
    bool answers = false;
    try {
      answers = probe_server(host, port);
    } catch (const std::exception&) {
      answers = false;  // no resources for the check (no socket, no memory): treat as no answer
    }
    shell.run_on_main([&shell, answers] { probe_finished(shell, answers); });
  });
}

}  // namespace

void on_panel_navigating(shell::Shell& shell, const std::string& url) {
  if (is_failure_page(url))
    return;
  const auto retry_timer = reconnect_state(shell).with([](Reconnect& r) {
    r.failure_page_shown = false;
    return std::exchange(r.retry_timer, std::nullopt);
  });
  cancel(shell, retry_timer);
}

void on_panel_load_started(shell::Shell& shell, const std::string& url) {
  cancel(shell, take_answer_timeout(shell));
  const auto server = current_server(shell);
  if (!server || !on_server(url, *server))
    return;
  const shell::TimerId timer = shell.start_timer(kDashboardAnswerTimeout, [&shell, url] {
    reconnect_state(shell).with([](Reconnect& r) { r.answer_timeout.reset(); });
    shell::LoadFailure failure;
    failure.url = url;
    failure.kind = shell::LoadFailure::Kind::timed_out;
    failure.code = "timed-out";
    show_failure_page(shell, failure);
  });
  reconnect_state(shell).with([&](Reconnect& r) { r.answer_timeout = timer; });
}

void on_panel_load_committed(shell::Shell& shell, const std::string& url) {
  const bool failure_page = is_failure_page(url);
  const auto server = current_server(shell);
  const bool server_page = !failure_page && server && on_server(url, *server);
  const auto now = std::chrono::steady_clock::now();
  std::optional<shell::TimerId> answer_timeout;
  std::optional<shell::TimerId> retry_timer;
  reconnect_state(shell).with([&](Reconnect& r) {
    answer_timeout = std::exchange(r.answer_timeout, std::nullopt);
    r.failure_page_shown = failure_page;
    if (failure_page) {
      // However the failure page was reached, a server page that held only briefly before it
      // does not start the schedule again.
      if (const auto left = std::exchange(r.left, std::nullopt);
          left && now - left->at < kServerBackAfter) {
        r.retries = std::max(r.retries, left->retries);
      }
    } else {
      // Another page took over: the next failure starts the schedule from the beginning,
      // unless it is a server page that gives way to the failure page soon. The server's pages
      // that follow one another count from the first of them.
      if (!server_page)
        r.left.reset();
      else if (!r.left)
        r.left = Reconnect::Left{r.retries, now};
      r.retries = 0;
      retry_timer = std::exchange(r.retry_timer, std::nullopt);
    }
  });
  cancel(shell, answer_timeout);
  cancel(shell, retry_timer);
  if (failure_page)
    schedule_retry(shell);
}

bool on_panel_load_failed(shell::Shell& shell, const shell::LoadFailure& failure) {
  const auto server = current_server(shell);
  if (!server || !is_dashboard_failure(failure, *server))
    return false;
  cancel(shell, take_answer_timeout(shell));
  show_failure_page(shell, failure);
  return true;
}

void retry_dashboard_now(shell::Shell& shell, bool fresh_start) {
  bool retry = false;
  std::optional<shell::TimerId> pending;
  reconnect_state(shell).with([&](Reconnect& r) {
    if (!r.failure_page_shown || r.answer_timeout)
      return;
    if (fresh_start)
      r.retries = 0;
    if (r.probing) {
      // The check under way may have started before the network came back.
      r.probe_again = true;
      return;
    }
    retry = true;
    pending = std::exchange(r.retry_timer, std::nullopt);
  });
  if (!retry)
    return;
  cancel(shell, pending);
  probe_then_load(shell);
}

void retry_on_network_change(shell::Shell& shell) {
  shell.watch_network([&shell] { retry_dashboard_now(shell, true); });
}

}  // namespace kestrane
