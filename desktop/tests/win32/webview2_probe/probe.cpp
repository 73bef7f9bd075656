// A Win32 host of the WebView2 backend for the tests under Wine: one window, labelled as the
// command line says, whose web view serves the pages of a folder as the page bundle and
// answers one command. It stands for the Win32 shell where only the web view is under test.
//
//   webview2_probe.exe LABEL URL SERVER_ORIGIN PAGE_FOLDER
//
// Its lines on standard error start with "[probe] "; the double's commands "host hide", "host
// show" and "host navigate URL" reach it.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "shell/diagnostics.h"
#include "shell/local_origin.h"
#include "shell/start_error.h"
#include "shell/support/capability.h"
#include "shell/support/local_requests.h"
#include "shell/utf16.h"
#include "shell/win32/webview2/co_task_string.h"
#include "shell/win32/webview2/runtime.h"
#include "shell/win32/webview2/start_failure_box.h"
#include "shell/win32/webview2/web_view.h"

namespace ks = kestrane::shell;
namespace wv = kestrane::shell::win32::webview2;

namespace {

// One such message is posted for each queued function, and window_proc runs one function for each
// message.
constexpr UINT kRunWork = WM_APP + 1;

void say(const std::string& text) {
  ks::report_line("[probe] " + text);
}

// State shared by the window procedure and the callbacks built in main. The mutex covers only the
// work queue, so post may be called from another thread; the timers and the view have no lock and
// belong to the thread that runs the message loop.
struct MainThread {
  HWND window = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> work;
  std::map<UINT_PTR, std::function<void()>> timers;
  UINT_PTR next_timer = 1;
  std::unique_ptr<wv::WebView> view;

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      work.push_back(std::move(task));
    }
    PostMessageW(window, kRunWork, 0, 0);
  }
};

MainThread& main_thread() {
  static MainThread instance;
  return instance;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto& main = main_thread();
  switch (message) {
    case kRunWork: {
      std::function<void()> next;
      {
        std::lock_guard lock(main.mutex);
        if (main.work.empty())
          return 0;
        next = std::move(main.work.front());
        main.work.pop_front();
      }
      // The lock is released by now, so a task that posts more work does not deadlock; the new
      // task waits for its own message.
      next();
      return 0;
    }
    case WM_TIMER: {
      // SetTimer repeats until killed, so killing it here makes each timer fire once.
      KillTimer(window, w);
      const auto found = main.timers.find(w);
      // KillTimer does not remove a WM_TIMER already in the queue, so a cancelled timer can still
      // arrive here. Its entry is gone, and since ids count upwards it cannot be mistaken for a
      // newer timer.
      if (found == main.timers.end())
        return 0;
      // Taken out of the map before it runs, because the work may start or cancel timers and so
      // change the map.
      auto work = std::move(found->second);
      main.timers.erase(found);
      work();
      return 0;
    }
    case WM_SIZE:
      // Size messages sent while the window is being created arrive before there is a view.
      if (main.view) {
        RECT client{};
        GetClientRect(window, &client);
        main.view->set_bounds(client);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

std::optional<std::string> origin_of(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos)
    return std::nullopt;
  const auto path = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path);
}

// Runs one command from the double, which has already taken off the "host " prefix. Text that
// matches no branch is ignored, as is everything while there is no view.
void host_command(const char* line) {
  const std::string text(line);
  auto& main = main_thread();
  if (!main.view)
    return;
  if (text == "hide") {
    ShowWindow(main.window, SW_HIDE);
    main.view->set_visible(false);
    say("hidden");
  } else if (text == "show") {
    main.view->set_visible(true);
    ShowWindow(main.window, SW_SHOW);
    say("shown");
  } else if (text.starts_with("navigate ")) {
    // 9 is the length of "navigate " with its space, as 6 is that of "scale " below.
    main.view->navigate(text.substr(9));
  } else if (text.starts_with("scale ")) {
    main.view->set_scale(std::stod(text.substr(6)));
  }
}

// Compares the extension exactly, dot and case included, so "a.HTML" is served as
// application/octet-stream.
std::string content_type_of(const std::filesystem::path& file) {
  const auto extension = file.extension().string();
  if (extension == ".html")
    return "text/html";
  if (extension == ".css")
    return "text/css";
  if (extension == ".js")
    return "text/javascript";
  if (extension == ".svg")
    return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // The count includes the program name, so four arguments make 5.
  if (count != 5) {
    say("usage: webview2_probe.exe LABEL URL SERVER_ORIGIN PAGE_FOLDER");
    return 2;
  }
  const std::string label = ks::to_utf8(arguments[1]);
  const std::string url = ks::to_utf8(arguments[2]);
  const std::string server = ks::to_utf8(arguments[3]);
  const std::filesystem::path pages(arguments[4]);
  LocalFree(arguments);

  // Checked before any window or web view exists; a failure goes both to standard error and to a
  // message box, and its status becomes the exit code.
  if (const auto installed = wv::check_runtime_installed(); !installed) {
    ks::report_line(ks::kStartFailurePrefix + installed.error());
    wv::show_start_failure(installed.error());
    return ks::kStartFailureStatus;
  }
  // WebView2 needs a single-threaded apartment with a message loop on the thread that creates it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"KestraneWebView2Probe";
  RegisterClassW(&window_class);
  auto& main = main_thread();
  main.window =
      CreateWindowExW(0, window_class.lpszClassName, L"Kestrane probe", WS_OVERLAPPEDWINDOW, 0, 0,
                      440, 760, nullptr, nullptr, window_class.hInstance, nullptr);

  // The capability is given this object's address, and the services below take the addresses of
  // the capability and the commands, so all three must outlive the view.
  const ks::Permission permission{.allow = {"get_server", ks::kStartDraggingCommand}, .deny = {}};
  const ks::Capability capability({"main", "settings"}, {ks::local_origin()}, {&permission});
  ks::Commands commands;
  commands.names = {"get_server"};
  // Replies at once with the same fixed address whatever the command or arguments; the printed
  // line lets a test see what was asked.
  commands.handler = [](const std::string& command, const nlohmann::json& args, ks::Reply reply) {
    say("command " + command + " " + args.dump());
    reply(ks::CommandReply::resolve("http://127.0.0.1:8123"));
  };

  wv::WebViewServices services{
      .find_page = [pages](std::string_view key) -> std::optional<ks::Page> {
        const std::filesystem::path file = pages / std::filesystem::path(key.substr(1));
        // A key that is only "/" names no file. Any ".." is refused, even inside a name such as
        // "a..b.js", which keeps parent steps out of the joined path.
        if (key.size() < 2 || key.find("..") != std::string_view::npos)
          return std::nullopt;
        // Binary mode keeps the bytes as they are; text mode on Windows would turn CRLF into LF.
        std::ifstream in(file, std::ios::binary);
        if (!in)
          return std::nullopt;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return ks::Page{bytes.str(), content_type_of(file)};
      },
      .capability = &capability,
      .commands = &commands,
      .run_on_main = [](std::function<void()> work) { main_thread().post(std::move(work)); },
      .start_timer =
          [](std::chrono::milliseconds delay, std::function<void()> work) {
            auto& main = main_thread();
            // The id is both the map key and the Win32 timer id, which is how WM_TIMER finds its
            // work.
            const UINT_PTR id = main.next_timer++;
            main.timers[id] = std::move(work);
            SetTimer(main.window, id, static_cast<UINT>(delay.count()), nullptr);
            return static_cast<ks::TimerId>(id);
          },
      .cancel_timer =
          [](ks::TimerId id) {
            auto& main = main_thread();
            KillTimer(main.window, static_cast<UINT_PTR>(id));
            main.timers.erase(static_cast<UINT_PTR>(id));
          },
  };

  ks::NavigationHandlers navigation;
  navigation.allow_navigation = [server](const std::string& target) {
    const auto origin = origin_of(target);
    const bool allowed = ks::is_local_page(target) || (origin && *origin == server) ||
                         target.starts_with("about:") || target.starts_with("data:");
    say("allow_navigation " + target + (allowed ? " allowed" : " refused"));
    // A refused target is only printed as an external open; the probe starts no browser.
    if (!allowed)
      say("open_external " + target);
    return allowed;
  };
  navigation.new_window_requested = [](const std::string& target) {
    say("open_external " + target);
  };

  ks::WindowEvents events;
  events.load_started = [](const std::string& url) { say("load_started " + url); };
  events.load_committed = [](const std::string& url) { say("load_committed " + url); };
  events.load_failed = [](const ks::LoadFailure& failure) {
    say("load_failed " + failure.url + " " + std::to_string(static_cast<int>(failure.kind)) + " " +
        failure.code + " " + std::to_string(failure.http_status));
    return false;
  };

  wchar_t local_app_data[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"LOCALAPPDATA", local_app_data, MAX_PATH);
  wv::WebViewRuntime runtime(
      wv::webview_user_data_folder(std::filesystem::path(local_app_data) / "app.kestrane.desktop"));
  main.view = std::make_unique<wv::WebView>(
      runtime, main.window,
      wv::WebViewOptions{
          .label = label, .url = url, .navigation = navigation, .events = events, .scale = 1.0},
      std::move(services));

  // Looks only for a loader already in the process and does not load one. Without the double's
  // export the hook is skipped, and the probe runs without host commands.
  if (auto* loader = GetModuleHandleW(L"WebView2Loader.dll")) {
    using Register = void (*)(void (*)(const char*));
    if (auto hook = reinterpret_cast<Register>(
            reinterpret_cast<void*>(GetProcAddress(loader, "KestraneWebView2DoubleHostCommands"))))
      hook(host_command);
  }
  ShowWindow(main.window, SW_SHOW);
  main.view->set_visible(true);
  // Sets the first bounds directly, since size messages from before the view existed were dropped.
  RECT client{};
  GetClientRect(main.window, &client);
  main.view->set_bounds(client);
  say("ready");

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, so testing for more than zero ends the loop
  // in both cases.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The view sits in a static object that would otherwise be destroyed after main returns, when
  // the runtime, capability and commands it was built with are already gone.
  main.view.reset();
  return 0;
}
