#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/window_shell.h"
#include "src/lib/server_address.h"

namespace kestrane {

// The application's page that the panel shows while the dashboard does not load.
inline constexpr std::string_view kFailurePage = "unreachable.html";

// The failure page's address: the kind of failure ("refused", "no-host", "timed-out", "tls",
// "missing", "network") and its code ride in the query, e.g.
// ".../unreachable.html?reason=refused&code=connection-refused".
std::string failure_page_url(const shell::LoadFailure& failure);

bool is_failure_page(std::string_view url);

// Whether the address lies on the server's origin.
bool on_server(std::string_view url, const ServerAddress& server);

// Whether the failure is the server's dashboard not loading: a network failure of any page of
// the server's origin, or "404 Not Found" for the dashboard itself (the integration is missing).
// Other error answers are the server's own pages and stay in view.
bool is_dashboard_failure(const shell::LoadFailure& failure, const ServerAddress& server);

// How long the panel waits for the dashboard's first answer before it counts as timed out.
inline constexpr std::chrono::seconds kDashboardAnswerTimeout{15};
// A server page that holds the panel at least this long (the schedule's longest step) counts as
// the server being back: the next failure starts the schedule from its beginning. One that gives
// way to the failure page sooner, by a failed load or a navigation of its own, keeps its place.
inline constexpr std::chrono::seconds kServerBackAfter{60};

// The wait before the next retry of the dashboard, when `retries` were made since the failure
// page first showed: 2 s, 5 s, 15 s, then every minute.
std::chrono::seconds retry_delay(std::size_t retries);

}  // namespace kestrane
