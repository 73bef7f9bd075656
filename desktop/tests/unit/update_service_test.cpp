/*
 * Follows an update through the application: a check downloads it into a pending slot and adds a
 * tray entry, and an install takes it out of the slot and restarts or ends the program. The
 * fixture puts fakes for HTTP, the installer and sleeping into UpdaterWiring, which tests then
 * adjust in place. Tests drain the shell before they look at the tray menu, since checks may run
 * on other threads. The same flow is run by direct calls, by the background loop and by the page's
 * commands.
 */
#include "src/lib/update_service.h"

#include <condition_variable>
#include <future>

#include "src/lib/commands.h"
#include "src/lib/tray.h"
#include "src/lib/updater_wiring.h"
#include "src/updater/deb_control.h"
#include "src/updater/package_identity.h"
#include "src/updater/semver.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/fake_http.h"
#include "tests/unit/test_deb.h"
#include "tests/unit/test_signer.h"

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using State = UpdateStatus::State;

constexpr const char* kEndpoint = "https://updates.example/desktop/latest.json";

// The update loop's clock: each sleep is recorded and lasts until the test lets it end.
class FakeClock {
 public:
  // The n-th sleep ends once end_sleep has been called n times in all. Because calls are counted,
  // one made before the sleep begins is not lost: that sleep returns at once.
  void sleep(std::chrono::seconds duration) {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(duration);
    // Read under the lock, the size is this sleep's own number, starting at 1.
    const std::size_t mine = sleeps_.size();
    // One condition variable serves both the sleeping loop and the waiting test, so every change
    // wakes all waiters.
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= mine; });
  }
  // Waits until the loop has begun its n-th sleep; the durations so far.
  std::vector<std::chrono::seconds> wait_for_sleep(std::size_t n,
                                                   std::chrono::milliseconds at_most = 5s) {
    std::unique_lock lock(mutex_);
    // On a timeout the durations so far are still returned. Asking for one sleep more than
    // expected, with a short limit, therefore shows that the loop did not sleep again.
    changed_.wait_for(lock, at_most, [&] { return sleeps_.size() >= n; });
    return sleeps_;
  }
  void end_sleep() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }

 private:
  // Guards both the recorded sleeps and the count of ended ones, which the test and the loop's
  // thread share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::seconds> sleeps_;
  std::size_t released_ = 0;
};

class UpdateServiceTest : public testing::AppFixture {
 protected:
  UpdateServiceTest() {
    UpdaterWiring wiring;
    wiring.config.endpoints = {kEndpoint};
    wiring.config.pubkey = signer.pubkey();
    wiring.target = {"linux", "x86_64", "deb"};
    wiring.current_version = "0.1.2";
    wiring.http = endpoints->factory();
    // Records the announced version beside the one in the control file, so 0.1.3:0.1.3 shows that
    // the right bytes arrived. The entry is written before any failure is returned, so refused
    // installs are counted as well.
    wiring.install = [this](const updater::UpdateDescriptor& update, const updater::Package& p) {
      const auto control = updater::read_deb_control(p);
      installed.push_back(update.version + ":" + control.value().version);
      return install_error ? shell::Outcome(std::unexpected(*install_error)) : shell::Outcome();
    };
    // Captures a copy of the shared pointer instead of the fixture, so the clock lives as long as
    // a loop thread still sleeping on it.
    wiring.sleep = [clock = clock](std::chrono::seconds d) { clock->sleep(d); };
    shell.states().manage(std::move(wiring));
    build_tray(shell, "png");
  }

  void publish(const std::string& version) {
    // The URL keeps the version as given, so v0.1.3 is served at k_v0.1.3.deb. A test that
    // replaces the package must spell it the same way.
    const std::string url = "https://updates.example/k_" + version + ".deb";
    // The package carries the Debian form without the leading v: v0.2.0-beta.1 becomes
    // 0.2.0~beta.1.
    const std::string package = testing::make_deb(
        updater::debian_version(std::string(updater::without_leading_v(version))));
    endpoints->answer(
        kEndpoint, 200,
        nlohmann::json{
            {"version", version},
            {"platforms",
             {{"linux-x86_64-deb",
               {{"url", url}, {"signature", signer.sign(package, "version:" + version)}}}}}}
            .dump());
    endpoints->answer(url, 200, package);
  }

  UpdateStatus check() {
    const auto status = check_and_download(shell);
    // Without this the tray entry of a finished download might not be in the menu yet when the
    // test looks.
    shell.drain();
    return status;
  }
  std::vector<shell::MenuItem>& menu() { return shell.menus.at(0); }
  // Until the loop's thread has put the update entry into the tray menu (at most 5 s).
  void wait_for_update_entry() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The plain menu has six items; the update entry and its separator make eight. After a timeout
    // this just returns, and the caller's own expectations fail.
    while (menu().size() < 8 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      shell.drain();
    }
  }
  std::optional<std::string> pending_version() {
    // The version is copied out inside the callback, so nothing refers to the slot after it. The
    // return type is spelled out because nullopt and a string would not give one type.
    return pending_update(shell).with([](Pending& p) -> std::optional<std::string> {
      if (!p.update)
        return std::nullopt;
      return p.update->update.version;
    });
  }

  testing::TestSigner signer;
  // Shared with the update loop's thread, which may outlive the test while it sleeps.
  std::shared_ptr<testing::FakeEndpoints> endpoints = std::make_shared<testing::FakeEndpoints>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::vector<std::string> installed;
  std::optional<std::string> install_error;
};

TEST_F(UpdateServiceTest, DownloadedUpdateIsPendingWithOneTrayEntryOnTop) {
  publish("v0.1.3");
  ::testing::internal::CaptureStderr();
  const auto status = check();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kestrane] update 0.1.3 downloaded\n");
  EXPECT_EQ(status.state, State::ready);
  EXPECT_EQ(status_json(status).dump(), R"({"state":"ready","version":"0.1.3"})");
  EXPECT_EQ(pending_version(), "0.1.3");
  ASSERT_EQ(menu().size(), 8u);
  EXPECT_EQ(menu()[0].id, "update");
  EXPECT_EQ(menu()[0].text, "Restart to update to 0.1.3");
  EXPECT_TRUE(menu()[0].enabled);
  EXPECT_EQ(menu()[0].accelerator, "");
  EXPECT_TRUE(menu()[1].separator);
  EXPECT_EQ(menu()[2].id, "open");

  // A pending update answers at once, without asking the endpoint.
  const auto asked = endpoints->urls_asked().size();
  EXPECT_EQ(check().version, "0.1.3");
  EXPECT_EQ(endpoints->urls_asked().size(), asked);
  EXPECT_EQ(menu().size(), 8u);
}

TEST_F(UpdateServiceTest, TrayEntryInTheMenuLanguage) {
  // The tray was already built in the fixture's constructor, so the German label shows that the
  // language is read when the update arrives.
  shell.languages = {"de_CH.UTF-8"};
  publish("0.1.3");
  check();
  EXPECT_EQ(menu()[0].text, "Neu starten und aktualisieren auf 0.1.3");
}

TEST_F(UpdateServiceTest, CurrentAndFailedChecks) {
  const struct {
    const char* what;
    std::function<void()> serve;
    State state;
    std::string log;
  } cases[] = {
      {"same version", [&] { publish("0.1.2"); }, State::current, ""},
      {"no manifest", [&] { endpoints->answer(kEndpoint, 404, ""); }, State::failed,
       "[kestrane] update check failed: Could not fetch a valid release JSON from the remote\n"},
      {"package missing",
       [&] {
         // publish() serves a good manifest and package, then the next line replaces the package
         // alone. The check passes and the failure is the download's.
         publish("0.1.3");
         endpoints->answer("https://updates.example/k_0.1.3.deb", 404, "");
       },
       State::failed,
       "[kestrane] update download failed: Download request failed with status: 404 Not Found\n"},
      {"package tampered",
       [&] {
         // The manifest keeps the signature of the real package while other bytes are served in
         // its place.
         publish("0.1.3");
         endpoints->answer("https://updates.example/k_0.1.3.deb", 200, "package 0.1.3 evil");
       },
       State::failed,
       "[kestrane] update download failed: signature verification failed: the package signature "
       "does not match the package\n"},
      {"endpoint text with a bell and a colour",
       [&] {
         // The bell and the escape character are logged as the visible text \x07 and \x1b, so they
         // do not act on the terminal.
         endpoints->answer(kEndpoint, 200,
                           R"({"version": "\u0007\u001b[31m1.0", "url": "https://u/k", )"
                           R"("signature": "s"})");
       },
       State::failed,
       "[kestrane] update check failed: invalid value for `version`: `\\x07\\x1b[31m1.0` is not "
       "a semantic version\n"},
      {"ten million characters of pre-release",
       [&] { publish("0.1.3-" + std::string(10'000'000, 'a')); }, State::failed,
       "[kestrane] update check failed: invalid value for `version`: longer than 64 characters\n"},
  };
  // The rows share one fixture. An update left pending by one of them would answer the next check
  // without a request, so each row ends by making sure that the slot is empty.
  for (const auto& c : cases) {
    c.serve();
    ::testing::internal::CaptureStderr();
    const auto status = check();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.what;
    EXPECT_EQ(status.state, c.state) << c.what;
    // The page learns only that the check failed; the reason goes to the log.
    EXPECT_EQ(status_json(status).dump(),
              c.state == State::current ? R"({"state":"current"})" : R"({"state":"failed"})");
    EXPECT_EQ(pending_version(), std::nullopt) << c.what;
    EXPECT_EQ(menu().size(), 6u) << c.what;
  }
}

TEST_F(UpdateServiceTest, InsecureEndpointFailsTheCheck) {
  // The wiring is changed after the fixture has stored it, which works because a check reads it
  // afresh.
  shell.states().get<UpdaterWiring>().with(
      [](UpdaterWiring& w) { w.config.endpoints = {"http://updates.example/latest.json"}; });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(check().state, State::failed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kestrane] update check failed: The configured updater endpoint must use a secure "
            "protocol like `https`.\n");
  // The endpoint is refused before anything is sent to it.
  EXPECT_TRUE(endpoints->urls_asked().empty());
}

TEST_F(UpdateServiceTest, BuildWithoutEndpointChecksNothingAndSaysSo) {
  shell.states().get<UpdaterWiring>().with([](UpdaterWiring& w) { w.config.endpoints.clear(); });
  ::testing::internal::CaptureStderr();
  const auto status = check();
  // Having no endpoint is a state of its own, not a failure, so nothing is logged.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status.state, State::disabled);
  EXPECT_EQ(status_json(status).dump(), R"({"state":"disabled"})");
  EXPECT_TRUE(endpoints->urls_asked().empty());

  // The loop looks once and ends: no endpoint appears later.
  start_update_loop(shell);
  // The loop sleeps first and looks at the configuration afterwards, so one sleep is recorded even
  // here.
  EXPECT_EQ(clock->wait_for_sleep(1), (std::vector<std::chrono::seconds>{20s}));
  clock->end_sleep();
  // No second sleep within 200 ms means that the loop has ended.
  EXPECT_EQ(clock->wait_for_sleep(2, 200ms).size(), 1u);
}

TEST_F(UpdateServiceTest, InstallTakesThePendingUpdateAndRestarts) {
  // With an empty slot the call returns false and neither runs the installer nor restarts.
  EXPECT_FALSE(install_pending(shell));
  EXPECT_TRUE(installed.empty());
  EXPECT_FALSE(shell.restarted);

  publish("0.1.3");
  check();
  EXPECT_TRUE(install_pending(shell));
  EXPECT_EQ(installed, (std::vector<std::string>{"0.1.3:0.1.3"}));
  EXPECT_TRUE(shell.restarted);
  // Restarting and ending with a status are alternatives, and the default wiring restarts.
  EXPECT_EQ(shell.exit_status, std::nullopt);
  EXPECT_EQ(pending_version(), std::nullopt);
}

TEST_F(UpdateServiceTest, WhereTheInstallerStartsTheNewVersionTheProgramEndsWithZero) {
  shell.states().get<UpdaterWiring>().with([](UpdaterWiring& w) { w.exit_after_install = true; });
  publish("0.1.3");
  check();
  EXPECT_TRUE(install_pending(shell));
  EXPECT_EQ(installed, (std::vector<std::string>{"0.1.3:0.1.3"}));
  // The installer starts the new version itself, so a restart from here as well would be one too
  // many.
  EXPECT_EQ(shell.exit_status, 0);
  EXPECT_FALSE(shell.restarted);

  // A failed install leaves the program running.
  shell.exit_status.reset();
  install_error = "cannot start the installer";
  // The first install emptied the slot, so this check downloads 0.1.3 once more and gives the
  // second install something to take.
  check();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(install_pending(shell));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kestrane] update install failed: cannot start the installer\n");
  EXPECT_EQ(shell.exit_status, std::nullopt);
}

TEST_F(UpdateServiceTest, FailedInstallEmptiesTheSlotAndTheNextCheckDownloadsAgain) {
  install_error = "the administrator's authorization was refused or cancelled";
  publish("0.1.3");
  check();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(install_pending(shell));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kestrane] update install failed: the administrator's authorization was refused or "
            "cancelled\n");
  EXPECT_FALSE(shell.restarted);
  EXPECT_EQ(pending_version(), std::nullopt);
  // The failed attempt already took the update out, so this call finds nothing and the installer's
  // count stays at one.
  install_pending(shell);
  EXPECT_EQ(installed.size(), 1u);

  // The later download replaces the record; the entry keeps the first download's label.
  publish("0.1.4");
  EXPECT_EQ(check().version, "0.1.4");
  EXPECT_EQ(pending_version(), "0.1.4");
  // The entry of the first download is still in the menu, and the second download adds no other
  // beside it.
  ASSERT_EQ(menu().size(), 8u);
  EXPECT_EQ(menu()[0].text, "Restart to update to 0.1.3");
}

// Two threads meet here. std::latch is not used: with mingw-w64's libstdc++ 12 its wait never
// wakes (atomic waits without a futex).
class Meeting {
 public:
  // Good for one meeting. The count is not reset, so anyone who arrives after the expected number
  // passes straight through.
  explicit Meeting(int expected) : waiting_(expected) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      met_.notify_all();
    }
    // The last to arrive finds the condition already true and does not block. The comparison with
    // zero also covers late arrivals, which take the count below it.
    met_.wait(lock, [&] { return waiting_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int waiting_;
};

// Both checks ask the endpoint before either has stored its download.
class MeetingClient : public updater::HttpClient {
 public:
  MeetingClient(std::unique_ptr<updater::HttpClient> inner, std::shared_ptr<Meeting> meeting)
      : inner_(std::move(inner)), meeting_(std::move(meeting)) {}
  updater::HttpResult get(const updater::HttpRequest& request) override {
    // Only the manifest requests meet. Package downloads go straight to the inner client.
    if (request.url == kEndpoint) {
      meeting_->arrive_and_wait();
    }
    return inner_->get(request);
  }

 private:
  std::unique_ptr<updater::HttpClient> inner_;
  std::shared_ptr<Meeting> meeting_;
};

TEST_F(UpdateServiceTest, ConcurrentChecksBothReadyOneRecordOneEntry) {
  auto meeting = std::make_shared<Meeting>(2);
  shell.states().get<UpdaterWiring>().with([&](UpdaterWiring& w) {
    // The old factory is copied into the lambda before the assignment replaces it; without the
    // copy the new factory would call itself. Both clients share one meeting, since each check
    // makes its own client.
    w.http = [inner = w.http, meeting](const updater::UpdaterConfig& config) {
      return std::make_unique<MeetingClient>(inner(config), meeting);
    };
  });
  publish("0.1.3");
  // The async policy is needed for two real threads. A deferred first check would run inside get()
  // and wait forever for the second.
  auto first = std::async(std::launch::async, [&] { return check_and_download(shell); });
  auto second = std::async(std::launch::async, [&] { return check_and_download(shell); });
  EXPECT_EQ(first.get().version, "0.1.3");
  EXPECT_EQ(second.get().version, "0.1.3");
  shell.drain();
  EXPECT_EQ(pending_version(), "0.1.3");
  EXPECT_EQ(endpoints->urls_asked().size(), 4u);  // two manifests, two packages
  // Both downloads reach the slot, yet there is one entry with one separator on top of the six
  // items.
  ASSERT_EQ(menu().size(), 8u);
  EXPECT_EQ(menu()[0].id, "update");
  EXPECT_TRUE(menu()[1].separator);
  EXPECT_EQ(menu()[2].id, "open");
}

TEST_F(UpdateServiceTest, LoopWaitsTwentySecondsThenSixHoursUntilReady) {
  // A server error makes the first check fail, which keeps the loop going to its next sleep.
  endpoints->answer(kEndpoint, 500, "");
  // The loop's thread does the counting and may outlive the test, so the counter is atomic and
  // shared.
  auto removals = std::make_shared<std::atomic<int>>(0);
  shell.states().get<UpdaterWiring>().with(
      [&](UpdaterWiring& w) { w.remove_leftovers = [removals] { ++*removals; }; });
  start_update_loop(shell);
  EXPECT_EQ(clock->wait_for_sleep(1), (std::vector<std::chrono::seconds>{20s}));
  // An earlier run's leftovers go first, once.
  EXPECT_EQ(removals->load(), 1);
  EXPECT_TRUE(endpoints->urls_asked().empty());

  clock->end_sleep();
  // 21600 seconds are six hours. The second sleep begins after the first check is over, so the
  // request count below is settled.
  EXPECT_EQ(clock->wait_for_sleep(2), (std::vector<std::chrono::seconds>{20s, 21600s}));
  EXPECT_EQ(endpoints->urls_asked().size(), 1u);

  // Published while the loop is asleep, so the change falls between two checks and not into the
  // middle of one.
  publish("0.1.3");
  clock->end_sleep();
  wait_for_update_entry();
  EXPECT_EQ(pending_version(), "0.1.3");
  // Ready: the loop ends instead of sleeping again.
  EXPECT_EQ(clock->wait_for_sleep(3, 200ms).size(), 2u);
  EXPECT_EQ(removals->load(), 1);
}

TEST_F(UpdateServiceTest, LoopWaitsTheFirstDelayItsBuildGives) {
  // A shipped build's identity names no first delay: it waits the twenty seconds.
  EXPECT_EQ(make_updater_wiring().first_check_delay, 20s);

  // A test release's shorter wait comes before the first check.
  publish("0.1.3");
  shell.states().get<UpdaterWiring>().with([](UpdaterWiring& w) { w.first_check_delay = 2s; });
  start_update_loop(shell);
  EXPECT_EQ(clock->wait_for_sleep(1), (std::vector<std::chrono::seconds>{2s}));
  // The delay comes before any request, even when an update is waiting.
  EXPECT_TRUE(endpoints->urls_asked().empty());
  clock->end_sleep();
  wait_for_update_entry();
  EXPECT_EQ(pending_version(), "0.1.3");
  // The first check found the update, so the loop ends after its one sleep.
  EXPECT_EQ(clock->wait_for_sleep(2, 200ms).size(), 1u);
}

class UpdateCommandsTest : public UpdateServiceTest {
 protected:
  // The reply, or nothing when none came within the time (the program is restarting).
  std::optional<nlohmann::ordered_json> call(const std::string& command,
                                             std::chrono::milliseconds at_most = 5s) {
    // A reply may still come after this function has given up, so the handler holds the promise
    // too.
    auto promise = std::make_shared<std::promise<shell::CommandReply>>();
    auto settled = promise->get_future();
    commands.handler(command, nlohmann::json::object(),
                     [promise](shell::CommandReply r) { promise->set_value(r); });
    const auto deadline = std::chrono::steady_clock::now() + at_most;
    while (settled.wait_for(5ms) != std::future_status::ready) {
      // A command may need work done on the shell's side before it can reply, so waiting without
      // draining could last until the deadline.
      shell.drain();
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
    }
    // Runs what was queued along with the reply, so the caller sees its effects.
    shell.drain();
    const auto reply = settled.get();
    EXPECT_TRUE(reply.ok);
    return reply.value;
  }

  shell::Commands commands = make_commands(shell);
};

TEST_F(UpdateCommandsTest, CheckAndInstallThroughTheBridge) {
  endpoints->answer(kEndpoint, 204, "");
  EXPECT_EQ(call("check_update")->dump(), R"({"state":"current"})");
  // With nothing pending the page gets a JSON null. A missing reply would be an empty optional,
  // which does not equal nullptr here.
  EXPECT_EQ(call("install_update"), nullptr);
  EXPECT_FALSE(shell.restarted);

  publish("0.1.3");
  EXPECT_EQ(call("check_update")->dump(), R"({"state":"ready","version":"0.1.3"})");
  // Installed: the program restarts and the page's promise never settles.
  EXPECT_EQ(call("install_update", 300ms), std::nullopt);
  // The installer did run, so the missing reply above came from the restart and not from a command
  // that did nothing.
  EXPECT_EQ(installed.size(), 1u);
  EXPECT_TRUE(shell.restarted);
}

}  // namespace
}  // namespace kestrane
