/*
 * Checks how the panel gets from a failed dashboard load to the failure page and back. The first
 * tests cover the plain rules: the failure page's address, which failures count, and the waits
 * between retries. The others play the web engine: they report loads as started, committed or
 * failed, fire the fake shell's timer by hand, and let a real connection check run against a
 * loopback port. What a check finds reaches the app only when the posted work is drained, so a
 * test drains before it looks at the panel's addresses or the waiting timer.
 */
#include "src/lib/reconnect.h"

#include "src/lib/failure_page.h"
#include "src/lib/panel.h"
#include "src/lib/window_settings.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/loopback_listener.h"

namespace kestrane {
namespace {

using Kind = shell::LoadFailure::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

shell::LoadFailure failure(std::string url, Kind kind, std::string code = "", unsigned status = 0) {
  shell::LoadFailure f;
  f.url = std::move(url);
  f.kind = kind;
  f.code = std::move(code);
  f.http_status = status;
  return f;
}

TEST(FailurePageTest, AddressCarriesReasonAndCode) {
  const std::string page = "kestrane://kestrane.invalid/unreachable.html";
  const struct {
    shell::LoadFailure failure;
    std::string url;
  } cases[] = {
      {failure("http://ha:8123/kestrane?app=1", Kind::refused, "connection-refused"),
       page + "?reason=refused&code=connection-refused"},
      {failure("http://ha/", Kind::no_host, "name-not-found"),
       page + "?reason=no-host&code=name-not-found"},
      {failure("http://ha/", Kind::timed_out, "timed-out"),
       page + "?reason=timed-out&code=timed-out"},
      {failure("https://ha/", Kind::tls, "unknown-ca"), page + "?reason=tls&code=unknown-ca"},
      {failure("http://ha/kestrane", Kind::http_status, "http-404", 404),
       page + "?reason=missing&code=http-404"},
      {failure("http://ha/", Kind::other), page + "?reason=network"},
      // Whatever the engine names the failure, it stays one query value.
      {failure("http://ha/", Kind::other, "soup error&x=<b> 7"),
       page + "?reason=network&code=soup%20error%26x%3D%3Cb%3E%207"},
  };
  // Each address built must also be recognised as the failure page, so the recognition has to
  // ignore the query.
  for (const auto& c : cases) {
    EXPECT_EQ(failure_page_url(c.failure), c.url);
    EXPECT_TRUE(is_failure_page(c.url)) << c.url;
  }
  // A long code is cut: 200 characters add only 64 to the address.
  EXPECT_EQ(failure_page_url(failure("http://ha/", Kind::other, std::string(200, 'x'))).size(),
            (page + "?reason=network&code=").size() + 64);
  for (const char* other :
       {"kestrane://kestrane.invalid/setup.html",
        "kestrane://kestrane.invalid/unreachable.html.bak",
        "http://kestrane.invalid/unreachable.html", "http://ha/unreachable.html", "not a url"}) {
    EXPECT_FALSE(is_failure_page(other)) << other;
  }
}

// A failed connection counts on other pages of the server too, such as /auth/authorize, while an
// HTTP error counts only as a 404 on /kestrane itself, whatever its query or fragment. Scheme and
// port must both match the stored server.
TEST(FailurePageTest, WhichFailuresAreTheDashboards) {
  const auto server = *parse_server("http://ha.local:8123");
  const struct {
    shell::LoadFailure failure;
    bool dashboard;
  } cases[] = {
      {failure("http://ha.local:8123/kestrane?app=1", Kind::refused), true},
      {failure("http://ha.local:8123/auth/authorize?x", Kind::timed_out), true},
      {failure("http://ha.local:8123/kestrane?app=1", Kind::tls), true},
      {failure("http://ha.local:8123/kestrane?app=1", Kind::http_status, "", 404), true},
      {failure("http://ha.local:8123/kestrane#top", Kind::http_status, "", 404), true},
      // The server's own error answers for other pages, and other errors, stay in view.
      {failure("http://ha.local:8123/kestrane/x", Kind::http_status, "", 404), false},
      {failure("http://ha.local:8123/config", Kind::http_status, "", 404), false},
      {failure("http://ha.local:8123/kestrane?app=1", Kind::http_status, "", 500), false},
      // Not the server.
      {failure("http://ha.local:8124/kestrane?app=1", Kind::refused), false},
      {failure("https://ha.local:8123/kestrane?app=1", Kind::refused), false},
      {failure("kestrane://kestrane.invalid/nothing.html", Kind::http_status, "", 404), false},
      {failure("file:///kestrane", Kind::other), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_dashboard_failure(c.failure, server), c.dashboard) << c.failure.url;
}

TEST(FailurePageTest, BackOffSchedule) {
  // The index is the number of retries already made: the first wait is 2 s, the fourth reaches 60
  // s, and a count far beyond the table must still give 60 s.
  const seconds expected[] = {seconds(2), seconds(5), seconds(15), seconds(60), seconds(60)};
  for (std::size_t retries = 0; retries < std::size(expected); ++retries)
    EXPECT_EQ(retry_delay(retries), expected[retries]) << retries;
  EXPECT_EQ(retry_delay(1000), seconds(60));
}

// The fake window loads nothing by itself: it records the addresses it is sent to, and the test
// reports through events() what an engine would. Call start() or create_panel() before using the
// panel.
class ReconnectTest : public testing::AppFixture {
 protected:
  // A panel paired with a server whose port answers when `answering` is true.
  void start(bool answering) {
    // Listening first gives a port number that is known to be free. A failed ASSERT in these
    // helpers returns from the helper only; the calling test goes on.
    auto made = testing::listen_on(AF_INET, 8);
    ASSERT_TRUE(made);
    port = made->port;
    server = "http://127.0.0.1:" + std::to_string(port);
    // Without its listener the port refuses connections.
    if (answering)
      listener.emplace(std::move(*made));
    // Closes an unused listener before the panel is created, not just when start() returns. One
    // that was moved out stays open in the member.
    made.reset();
    app_state(shell).with([&](AppState& s) { s.server = parse_server(server); });
    create_panel(shell, dashboard());
  }

  std::string dashboard() const { return server + "/kestrane?app=1"; }

  const shell::WindowEvents& events() { return panel()->options.events; }

  // The dashboard fails; the panel goes to the failure page and reports it shown.
  void dashboard_refused() {
    // True means the app takes the failure over. Its move to the failure page shows once the
    // posted work has run.
    ASSERT_TRUE(events().load_failed(failure(dashboard(), Kind::refused, "connection-refused")));
    shell.drain();
    ASSERT_TRUE(is_failure_page(panel()->urls.back())) << panel()->urls.back();
    // The first retry's timer is looked for only after this report, as the retries belong to a
    // failure page that is showing.
    events().load_committed(panel()->urls.back());
  }

  // Gives a copy, so changing it does not reach the app; a test that must alter the state goes
  // through reconnect_state itself.
  Reconnect reconnect() {
    return reconnect_state(shell).with([](Reconnect& r) { return r; });
  }

  // Waits for a connection check under way to end and its outcome to be carried out.
  void finish_probe() {
    // Holds at once when no check is running, so it does not prove that one took place; the tests
    // look at the addresses, the count or the timers afterwards. It gives up after five seconds.
    ASSERT_TRUE(drain_until([&] { return !reconnect().probing; }));
  }

  // Gives nothing for no timer and also for several, so comparing it with a delay also checks that
  // exactly one timer is waiting.
  std::optional<milliseconds> waiting_delay() const {
    if (shell.timers.size() != 1)
      return std::nullopt;
    return shell.timers.begin()->second.delay;
  }

  // No test accepts on it: the system completes connections to a listening socket by itself, and
  // that is enough for the check to succeed.
  std::optional<testing::Listener> listener;
  std::uint16_t port = 0;
  std::string server;
};

TEST_F(ReconnectTest, AwayServerIsRetriedOnTheBackOffScheduleWithoutReloading) {
  start(false);
  dashboard_refused();
  const std::size_t loads = panel()->urls.size();
  // The first wait was set when the failure page was committed, each later one by the refused
  // check of the round before.
  for (const auto step : {seconds(2), seconds(5), seconds(15), seconds(60), seconds(60)}) {
    ASSERT_EQ(waiting_delay(), step);
    shell.fire_timer();
    finish_probe();
  }
  // Every check was refused: the failure page was never reloaded.
  EXPECT_EQ(panel()->urls.size(), loads);
  EXPECT_EQ(reconnect().retries, 5u);
}

TEST_F(ReconnectTest, ServerThatAnswersGetsTheDashboardAndTheRetriesEnd) {
  start(true);
  dashboard_refused();
  shell.fire_timer();
  finish_probe();
  EXPECT_EQ(panel()->urls.back(), dashboard());
  EXPECT_TRUE(shell.timers.empty());

  // The dashboard's first answer must come within the time-out.
  events().load_started(dashboard());
  // The same single timer slot now holds the time-out instead of a retry; the commit below must
  // clear it, or it would fire on a dashboard that did answer.
  ASSERT_EQ(waiting_delay(), kDashboardAnswerTimeout);
  events().load_committed(dashboard());
  EXPECT_TRUE(shell.timers.empty());
  EXPECT_FALSE(reconnect().failure_page_shown);
  // The zero count does not mean that the place in the schedule is lost: a quick return to the
  // failure page takes it up again, as later tests show.
  EXPECT_EQ(reconnect().retries, 0u);
}

TEST_F(ReconnectTest, FailedRetryGoesOnWithTheNextStep) {
  start(true);
  ASSERT_TRUE(events().load_failed(failure(dashboard(), Kind::http_status, "http-404", 404)));
  shell.drain();
  EXPECT_EQ(panel()->urls.back(),
            "kestrane://kestrane.invalid/unreachable.html?reason=missing&code=http-404");
  events().load_committed(panel()->urls.back());
  // The port is open, so the check succeeds and the dashboard is loaded again; the 404 comes only
  // from that load.
  shell.fire_timer();
  finish_probe();
  ASSERT_EQ(panel()->urls.back(), dashboard());
  events().load_started(dashboard());
  ASSERT_TRUE(events().load_failed(failure(dashboard(), Kind::http_status, "http-404", 404)));
  shell.drain();
  events().load_committed(panel()->urls.back());
  // A retry that got as far as loading still counts as spent, so the wait moves from 2 s to 5 s.
  EXPECT_EQ(waiting_delay(), seconds(5));
}

TEST_F(ReconnectTest, DashboardThatSendsThePanelToTheFailurePageItselfKeepsTheBackOff) {
  start(true);
  dashboard_refused();
  // The server answers every check and serves a dashboard that navigates straight to the
  // failure page.
  const std::string away = failure_page_url(failure(dashboard(), Kind::refused));
  // If the commit of the dashboard alone restarted the schedule, the panel would go back and forth
  // between the two pages every 2 s. The waits must grow as they do for a server that is away.
  for (const auto step : {seconds(2), seconds(5), seconds(15), seconds(60), seconds(60)}) {
    ASSERT_EQ(waiting_delay(), step);
    shell.fire_timer();
    finish_probe();
    ASSERT_EQ(panel()->urls.back(), dashboard());
    events().load_started(dashboard());
    events().load_committed(dashboard());
    // On its way through another page of the server.
    events().load_committed(server + "/lovelace/0");
    events().load_started(away);
    events().load_committed(away);
  }
  EXPECT_EQ(waiting_delay(), seconds(60));
}

TEST_F(ReconnectTest, ServerPageThatHeldAMinuteStartsTheScheduleAgain) {
  start(true);
  dashboard_refused();
  for (int retry = 0; retry < 3; ++retry) {
    shell.fire_timer();
    finish_probe();
    events().load_committed(dashboard());
    // The third retry leaves the dashboard showing, so the waits of 2, 5 and 15 s are used up and
    // the next in line is 60 s.
    if (retry < 2)
      events().load_committed(failure_page_url(failure(dashboard(), Kind::refused)));
  }
  ASSERT_TRUE(reconnect().left);
  // Moves the recorded time back instead of waiting for the real clock, so the dashboard seems to
  // have held for long enough.
  reconnect_state(shell).with([](Reconnect& r) { r.left->at -= kServerBackAfter; });
  // The dashboard held for a minute, then its server went away.
  events().load_started(dashboard() + "&view=2");
  ASSERT_TRUE(events().load_failed(failure(dashboard() + "&view=2", Kind::refused)));
  shell.drain();
  events().load_committed(panel()->urls.back());
  // 2 s rather than the 60 s that was next shows that the schedule began again.
  EXPECT_EQ(waiting_delay(), seconds(2));

  // The setup page in between starts it again as well.
  shell.fire_timer();
  finish_probe();
  events().load_committed(dashboard());
  events().load_committed(local_page_url("setup.html"));
  events().load_committed(failure_page_url(failure(dashboard(), Kind::refused)));
  // One retry was made since, so without the setup page in between this would be 5 s.
  EXPECT_EQ(waiting_delay(), seconds(2));
}

TEST_F(ReconnectTest, DashboardWithoutAnswerTimesOut) {
  start(true);
  events().load_started(dashboard());
  ASSERT_EQ(waiting_delay(), kDashboardAnswerTimeout);
  // The only timer is the time-out, so firing it stands for a server that took the connection and
  // stayed silent. The app then makes up the failure itself, with the engine's timed-out code.
  shell.fire_timer();
  shell.drain();
  EXPECT_EQ(panel()->urls.back(),
            "kestrane://kestrane.invalid/unreachable.html?reason=timed-out&code=timed-out");
  // Loads of the app's own pages have no time-out.
  events().load_started(panel()->urls.back());
  EXPECT_TRUE(shell.timers.empty());
}

TEST_F(ReconnectTest, ShowAndNetworkChangeRetryAtOnce) {
  start(false);
  retry_on_network_change(shell);
  dashboard_refused();
  shell.fire_timer();
  finish_probe();
  ASSERT_EQ(waiting_delay(), seconds(5));

  // Showing the panel takes the place of the waiting timer: the check starts at once and the 5 s
  // timer must be gone, or two retries would overlap.
  show_panel(shell, true);
  EXPECT_TRUE(reconnect().probing);
  EXPECT_TRUE(shell.timers.empty());
  finish_probe();
  EXPECT_EQ(waiting_delay(), seconds(5));  // a show keeps the schedule's place

  shell.network_changed();
  finish_probe();
  EXPECT_EQ(waiting_delay(), seconds(2));  // a new network starts it afresh
}

TEST_F(ReconnectTest, NetworkChangeDuringACheckChecksAgain) {
  start(false);
  retry_on_network_change(shell);
  dashboard_refused();
  show_panel(shell, true);
  // The check has found the port closed; the server comes back and the network changes before
  // the main thread hears of it.
  for (int i = 0; i < 500 && shell.posted() == 0; ++i)
    std::this_thread::sleep_for(milliseconds(10));
  // The refusal is now queued but not delivered, as nothing has drained since, so the app still
  // takes the check to be running.
  ASSERT_GT(shell.posted(), 0u);
  auto back = testing::listen_on(AF_INET, 8, port);
  ASSERT_TRUE(back);
  // This comes while the old check counts as under way. Its refusal is out of date, so a second
  // check has to follow it and find the port open again.
  shell.network_changed();
  finish_probe();
  EXPECT_EQ(panel()->urls.back(), dashboard());
}

TEST_F(ReconnectTest, OtherPagesAndFailuresAreLeftAlone) {
  start(true);
  // False leaves the failure to the engine, and the panel must stay where it is: the single
  // address below is the one it was created with.
  EXPECT_FALSE(events().load_failed(failure(dashboard(), Kind::http_status, "http-500", 500)));
  EXPECT_FALSE(events().load_failed(failure("https://example.com/", Kind::refused)));
  EXPECT_FALSE(events().load_failed(
      failure("kestrane://kestrane.invalid/x.html", Kind::http_status, "", 404)));
  shell.drain();
  EXPECT_EQ(panel()->urls.size(), 1u);

  // No retry runs while another page shows, the setup page included.
  events().load_committed(local_page_url("setup.html"));
  show_panel(shell, true);
  shell.network_changed();
  EXPECT_FALSE(reconnect().probing);
  EXPECT_TRUE(shell.timers.empty());
}

TEST_F(ReconnectTest, ChangeServerEndsTheRetriesEvenWithACheckUnderWay) {
  start(true);
  dashboard_refused();
  // change_server shows the panel, which starts a check before the setup page is on its way.
  change_server(shell);
  // The port is open, so this check succeeds; its outcome must be dropped, or the dashboard would
  // replace the setup page.
  finish_probe();
  EXPECT_EQ(panel()->urls.back(), local_page_url("setup.html"));
  EXPECT_TRUE(shell.timers.empty());
  events().load_committed(local_page_url("setup.html"));
  EXPECT_TRUE(shell.timers.empty());
}

TEST_F(ReconnectTest, NoRetryWithoutAStoredServer) {
  create_panel(shell, local_page_url("setup.html"));
  retry_on_network_change(shell);
  // With a stored server this commit would start the first wait; here there is nothing to check or
  // to go back to.
  events().load_committed(failure_page_url(failure("http://ha/", Kind::refused)));
  show_panel(shell, true);
  shell.network_changed();
  EXPECT_TRUE(shell.timers.empty());
  EXPECT_FALSE(reconnect().probing);
  // Without a stored server no address can be the dashboard's, so even a refused /kestrane is not
  // taken over.
  EXPECT_FALSE(events().load_failed(failure("http://ha/kestrane?app=1", Kind::refused)));
}

}  // namespace
}  // namespace kestrane
