/*
 * Runs one window's web view: creates it, wires its events, serves the application's pages,
 * answers bridge calls, and suspends or restarts it. Creation is asynchronous, through environment
 * and then controller, so the address, bounds, visibility and scale set meanwhile are stored and
 * applied in on_controller. The handlers added in attach use the object directly and are removed
 * before it goes; other callbacks that can come late test the weak pointer alive first. After a
 * process failure, recover spaces the restarts out, and restart either loads the page again or
 * goes back through create_controller.
 */
#include "shell/win32/webview2/web_view.h"
#include "shell/utf16.h"

#include <vector>

#include <shlwapi.h>

#include "shell/diagnostics.h"
#include "shell/local_origin.h"
#include "shell/support/bridge_dispatch.h"
#include "shell/support/local_requests.h"
#include "shell/support/restart_pacing.h"
#include "shell/win32/webview2/bridge_script.h"
#include "shell/win32/webview2/co_task_string.h"
#include "shell/win32/webview2/com_object.h"
#include "shell/win32/webview2/frame_rules.h"
#include "shell/win32/webview2/hresult_text.h"
#include "shell/win32/webview2/load_report.h"
#include "shell/win32/webview2/page_colour.h"
#include "shell/win32/webview2/page_request.h"
#include "shell/win32/webview2/web_message.h"

namespace kestrane::shell::win32::webview2 {

// Each event subscription with the call that ends it.
struct WebView::Subscriptions {
  // Each function holds its own reference to the view, so the removals work whatever has become of
  // web_view_.
  std::vector<std::function<void()>> removals;
  ~Subscriptions() {
    for (auto& remove : removals)
      remove();
  }
};

namespace {

// The engine's struct puts alpha first: {30, 30, 30, 255} becomes {255, 30, 30, 30}.
COREWEBVIEW2_COLOR to_webview_colour(const Colour& colour) {
  return {colour.alpha, colour.red, colour.green, colour.blue};
}

// A registry value that is missing or unreadable counts as light.
bool system_apps_dark() {
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

// Gives nothing when the header is absent, which the caller can tell apart from a header that is
// present but empty.
std::optional<std::string> request_header(ICoreWebView2WebResourceRequest* request,
                                          const wchar_t* name) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  BOOL present = FALSE;
  if (FAILED(request->get_Headers(&headers)) || !headers ||
      FAILED(headers->Contains(name, &present)) || !present) {
    return std::nullopt;
  }
  CoTaskString value;
  if (FAILED(headers->GetHeader(name, value.out())))
    return std::nullopt;
  return value.utf8();
}

}  // namespace

WebView::WebView(WebViewRuntime& runtime, HWND window, WebViewOptions options,
                 WebViewServices services)
    : runtime_(runtime),
      window_(window),
      options_(std::move(options)),
      services_(std::move(services)),
      pending_url_(options_.url) {
  // Called from the body, after the members are set: when the environment already exists, the
  // callback runs at once and uses window_ and options_.
  create_controller();
}

WebView::~WebView() {
  if (suspend_due_)
    services_.cancel_timer(*suspend_due_);
  if (restart_due_)
    services_.cancel_timer(*restart_due_);
  // The event handlers hold a plain pointer to this object, so they are removed before Close and
  // before any member goes away.
  subscriptions_.reset();
  if (controller_)
    static_cast<void>(controller_->Close());  // nothing is left to tell of a failure
}

void WebView::create_controller() {
  std::weak_ptr<bool> alive = alive_;
  runtime_.with_environment([this, alive](ICoreWebView2Environment* environment) {
    // Without an environment the window stays without a view; the runtime has already reported
    // why.
    if (alive.expired() || !environment)
      return;
    environment_ = environment;
    auto done = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, alive](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
          if (alive.expired()) {
            // The window's object went away while the controller was being made. Nobody else holds
            // the controller, so it is closed here.
            if (controller)
              controller->Close();
            return S_OK;
          }
          if (FAILED(result) || !controller) {
            // Only the report follows a failure: controller_ and web_view_ stay null, and the
            // other methods go on storing what they are given.
            report_event("could not create the web view of window '" + options_.label +
                         "': " + hresult_text(result));
            return S_OK;
          }
          on_controller(controller);
          return S_OK;
        });
    const HRESULT started = environment->CreateCoreWebView2Controller(window_, done.Get());
    // A call that fails at once goes through the same handler, so both kinds of failure are
    // reported in one place.
    if (FAILED(started))
      done->Invoke(started, nullptr);
  });
}

// Brings a fresh controller to the state the window has reached by now. It runs for the first
// controller and again for one made after the browser process ended.
void WebView::on_controller(ICoreWebView2Controller* controller) {
  controller_ = controller;
  ComPtr<ICoreWebView2> web_view;
  if (FAILED(controller_->get_CoreWebView2(&web_view)) || !web_view) {
    report_event("could not reach the web view of window '" + options_.label + "'");
    return;
  }
  // The numbered interfaces depend on the runtime installed; where one is missing, its settings
  // are skipped.
  if (ComPtr<ICoreWebView2Controller2> controller2; SUCCEEDED(controller_.As(&controller2))) {
    // Stands behind the page until adopt_page_colour finds the page's own colour.
    const COREWEBVIEW2_COLOR colour = to_webview_colour(neutral_background(system_apps_dark()));
    controller2->put_DefaultBackgroundColor(colour);
  }
  if (ComPtr<ICoreWebView2Controller3> controller3; SUCCEEDED(controller_.As(&controller3))) {
    // The window follows its monitor's scale and tells the page; bounds are physical pixels.
    controller3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
    controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
    controller3->put_RasterizationScale(options_.scale);
  }
  controller_->put_Bounds(bounds_);
  controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  // Subscribing comes before Navigate, so the first navigation already passes through the
  // handlers.
  attach(web_view.Get());
  // From here on shown_page asks the engine instead of returning pending_url_, and navigate loads
  // directly.
  web_view_ = std::move(web_view);
  if (!pending_url_.empty())
    web_view_->Navigate(to_utf16(std::exchange(pending_url_, {})).c_str());
  // A set_visible(false) made before the controller existed returned early without a suspend
  // timer; this call starts it.
  if (!visible_)
    set_visible(false);
}

// Sets the view up once, before its first navigation. Every subscription is paired with a removal
// in subscriptions_, and a new event needs the same pairing because the handlers capture this
// without a lifetime check.
void WebView::attach(ICoreWebView2* view) {
  if (ComPtr<ICoreWebView2Settings> settings; SUCCEEDED(view->get_Settings(&settings))) {
    settings->put_IsWebMessageEnabled(TRUE);
    // Leaves posted messages as the page's way to the application, which on_message checks.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }
  view->AddScriptToExecuteOnDocumentCreated(to_utf16(webview2_bridge_script()).c_str(), nullptr);
  // Only addresses that match this filter raise WebResourceRequested, so ordinary web requests do
  // not pass through serve.
  view->AddWebResourceRequestedFilter((to_utf16(kLocalScheme) + L"://*").c_str(),
                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

  subscriptions_ = std::make_unique<Subscriptions>();
  ComPtr<ICoreWebView2> held(view);
  auto& removals = subscriptions_->removals;
  // One variable serves all subscriptions: each removal copies the value before the next add_ call
  // overwrites it.
  EventRegistrationToken token{};

  view->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            CoTaskString uri;
            args->get_Uri(uri.out());
            const std::string target = uri.utf8();
            const auto& allow = options_.navigation.allow_navigation;
            // With no allow_navigation set, every address passes. A refused one is neither
            // recorded in navigation_ nor announced through load_started.
            if (allow && !allow(target)) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
            UINT64 id = 0;
            args->get_NavigationId(&id);
            // on_navigation_completed looks the address up by this id, since after a failure the
            // view's source need not be the address that failed. A redirect raises the event again
            // under the same id, so the latest address is kept.
            navigation_ = {id, target};
            if (options_.events.load_started)
              options_.events.load_started(target);
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_NavigationStarting(token); });

  // Frames are not asked about; they may only load web pages, never the application's own.
  view->add_FrameNavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            CoTaskString uri;
            args->get_Uri(uri.out());
            if (!frame_may_load(uri.utf8()))
              args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_FrameNavigationStarting(token); });

  view->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Handled without a new web view of ours: no window is created.
            args->put_Handled(TRUE);
            CoTaskString uri;
            args->get_Uri(uri.out());
            // The request is marked handled before this, so without a handler the click simply has
            // no effect.
            if (options_.navigation.new_window_requested)
              options_.navigation.new_window_requested(uri.utf8());
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_NewWindowRequested(token); });

  view->add_ContentLoading(
      callback<ICoreWebView2ContentLoadingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            // Numbers the documents this view has shown. on_message remembers the number, and a
            // reply is dropped once it has changed.
            ++document_;
            if (options_.events.load_committed)
              options_.events.load_committed(shown_page());
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_ContentLoading(token); });

  view->add_NavigationCompleted(
      callback<ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            on_navigation_completed(args);
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_NavigationCompleted(token); });

  // Only the top-level document's messages reach this handler; frames' go to frame objects,
  // which are never asked for. The source is the engine's, never what the page says.
  view->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            CoTaskString source;
            // A message from a page of any other origin is ignored without an answer.
            if (FAILED(args->get_Source(source.out())) || !is_local_page(source.utf8()))
              return S_OK;
            on_message(args);
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_WebMessageReceived(token); });

  view->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve(args);
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_WebResourceRequested(token); });

  view->add_ProcessFailed(
      callback<ICoreWebView2ProcessFailedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind)))
              on_process_failed(kind);
            return S_OK;
          })
          .Get(),
      &token);
  removals.push_back([held, token] { held->remove_ProcessFailed(token); });

  // This event needs the second version of the interface; without it the background keeps its
  // neutral colour.
  if (ComPtr<ICoreWebView2_2> view2; SUCCEEDED(held.As(&view2))) {
    view2->add_DOMContentLoaded(
        callback<ICoreWebView2DOMContentLoadedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs*) -> HRESULT {
              adopt_page_colour();
              return S_OK;
            })
            .Get(),
        &token);
    removals.push_back([view2, token] { view2->remove_DOMContentLoaded(token); });
  }
}

void WebView::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL succeeded = TRUE;
  // A result that cannot be read counts as no failure.
  if (!options_.events.load_failed || FAILED(args->get_IsSuccess(&succeeded)) || succeeded)
    return;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_WebErrorStatus(&status);
  // Stays 0 when the runtime lacks the second version of the arguments; load_failure then goes by
  // the engine's status alone.
  int http_status = 0;
  if (ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
      SUCCEEDED(ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args).As(&args2))) {
    args2->get_HttpStatusCode(&http_status);
  }
  UINT64 id = 0;
  args->get_NavigationId(&id);
  // The ids differ when another navigation has started since or when this one was refused; the
  // page shown is then the nearest address at hand.
  const std::string url = id == navigation_.first ? navigation_.second : shown_page();
  // A cancelled navigation yields no failure here, so replacing one load with another is not
  // reported.
  if (const auto failure = load_failure(url, status, http_status))
    static_cast<void>(options_.events.load_failed(*failure));  // the app shows its page itself
}

// Takes a message from a local page through parsing, the capability check and dispatch. Malformed
// messages, and all messages when no capability is set, are dropped silently.
void WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString json;
  if (FAILED(args->get_WebMessageAsJson(json.out())))
    return;
  auto message = parse_web_message(json.utf8());
  if (!message || !services_.capability)
    return;
  // The local origin is certain at this point, because the event handler let the message through
  // only after testing its source.
  BridgeCall call{.label = options_.label, .origin = local_origin(), .command = {}, .args = {}};
  // Of a window the capability does not admit, nothing is answered.
  if (!services_.capability->admits(call.label, call.origin))
    return;
  if (message->kind == WebMessage::Kind::drag) {
    // A drag has no command of its own in the message, so it is checked against the permission for
    // kStartDraggingCommand. A refusal sends no answer.
    if (services_.capability->permits(call.label, call.origin, kStartDraggingCommand))
      start_dragging();
    return;
  }
  call.command = std::move(message->call.command);
  call.args = std::move(message->call.args);
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t document = document_;
  const std::uint64_t id = message->id;
  // The outcome may come later and from elsewhere, so it is first handed to run_on_main and alive
  // is tested only inside that. The copy of run_on_main lets the outer function work without
  // touching this object.
  Reply reply = [this, alive, document, id, run = services_.run_on_main](CommandReply outcome) {
    run([this, alive, document, id, outcome = std::move(outcome)] {
      // The page may have changed while the command ran: a call from document 4 gets no reply once
      // document_ is 5, so its result cannot reach a page that did not ask.
      if (alive.expired() || !web_view_ || document != document_ || !is_local_page(shown_page())) {
        return;
      }
      web_view_->PostWebMessageAsJson(to_utf16(reply_message(id, outcome)).c_str());
    });
  };
  static const Commands kNoCommands;
  // Without commands an empty set is passed, so the call still goes through the usual dispatch.
  dispatch_call(*services_.capability, services_.commands ? *services_.commands : kNoCommands, call,
                std::move(reply));
}

// Answers a request for the application's scheme. serves_local_page decides whether it may be
// served at all; then the path is looked up with find_page. The outcome is the page, a 404 page or
// a 403.
void WebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)) || !request || !environment_)
    return;
  CoTaskString uri;
  request->get_Uri(uri.out());
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
  args->get_ResourceContext(&context);
  // The origin and the page now shown come from the engine, and together with the kind of load
  // they are the facts the decision rests on.
  const LocalRequest facts{
      .from_app_window = true,
      .origin = request_header(request.Get(), L"Origin"),
      .shown_page = shown_page(),
      .document_load = context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
  };

  // Refusal is the starting value, so a request that fails the test below goes out as 403 with an
  // empty body.
  int status = 403;
  const wchar_t* reason = L"Forbidden";
  std::string body;
  std::string type = "text/plain";
  if (serves_local_page(facts)) {
    const auto key = local_page_key(uri.utf8());
    // An address that gives no key, a missing find_page and an unknown key all end in the 404
    // branch.
    auto page = key && services_.find_page ? services_.find_page(*key) : std::nullopt;
    if (page) {
      status = 200;
      reason = L"OK";
      body = std::move(page->bytes);
      type = std::move(page->content_type);
    } else {
      status = 404;
      reason = L"Not Found";
      body = std::string(not_found_page());
      type = "text/html; charset=utf-8";
    }
  }
  ComPtr<IStream> stream;
  // The stream copies the bytes, so body may go out of scope while the engine still reads. Attach
  // takes over the reference the call returns.
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                  static_cast<UINT>(body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment_->CreateWebResourceResponse(stream.Get(), status, reason,
                                                     to_utf16(page_response_headers(type)).c_str(),
                                                     &response))) {
    return;
  }
  args->put_Response(response.Get());
}

// Asks the loaded page for its background colour and puts it behind the view, so that gaps before
// the next paint match the page.
void WebView::adopt_page_colour() {
  if (!web_view_)
    return;
  std::weak_ptr<bool> alive = alive_;
  web_view_->ExecuteScript(
      kPageColourScript,
      callback<ICoreWebView2ExecuteScriptCompletedHandler>([this, alive](HRESULT result,
                                                                         LPCWSTR json) -> HRESULT {
        // The script finishes later; by then this object may be gone or the controller dropped by
        // a restart.
        if (alive.expired() || FAILED(result) || !json || !controller_)
          return S_OK;
        const auto colour = opaque_page_colour(to_utf8(json));
        ComPtr<ICoreWebView2Controller2> controller2;
        // A transparent or unreadable colour leaves the present background as it is.
        if (colour && SUCCEEDED(controller_.As(&controller2)))
          controller2->put_DefaultBackgroundColor(to_webview_colour(*colour));
        return S_OK;
      }).Get());
}

void WebView::navigate(const std::string& url) {
  if (!web_view_) {
    // Only the last address is kept until the view exists; on_controller loads it.
    pending_url_ = url;
    return;
  }
  // A suspended page runs nothing, so the view is woken before it gets a new address.
  resume();
  web_view_->Navigate(to_utf16(url).c_str());
}

void WebView::set_bounds(RECT bounds) {
  // Kept even when a controller exists, because on_controller applies it again after a restart.
  bounds_ = bounds;
  if (controller_)
    controller_->put_Bounds(bounds_);
}

// Showing takes effect at once, while hiding suspends the page only after kSuspendDelay, so a
// window that is quickly shown again does not pay for a suspension.
void WebView::set_visible(bool visible) {
  visible_ = visible;
  // Any change ends the running timer, so hide, show, hide counts the delay anew from the last
  // hide.
  if (suspend_due_) {
    services_.cancel_timer(*suspend_due_);
    suspend_due_.reset();
  }
  if (!controller_)
    return;
  if (visible) {
    resume();
    controller_->put_IsVisible(TRUE);
    return;
  }
  // The engine suspends only a view that is not visible, so this has to come before suspend.
  controller_->put_IsVisible(FALSE);
  std::weak_ptr<bool> alive = alive_;
  suspend_due_ = services_.start_timer(kSuspendDelay, [this, alive] {
    if (alive.expired())
      return;
    suspend_due_.reset();
    suspend();
  });
}

void WebView::suspend() {
  ComPtr<ICoreWebView2_3> view3;
  // The state is tested again because suspend runs from a timer, after the delay.
  if (!web_view_ || visible_ || FAILED(web_view_.As(&view3)))
    return;
  // Set before the request completes, so that a resume in the meantime still calls Resume.
  suspended_ = true;
  std::weak_ptr<bool> alive = alive_;
  view3->TrySuspend(
      callback<ICoreWebView2TrySuspendCompletedHandler>([this, alive](HRESULT result,
                                                                      BOOL succeeded) -> HRESULT {
        // A page that could not be suspended runs on; Resume is harmless.
        if (!alive.expired() && (FAILED(result) || !succeeded))
          suspended_ = false;
        return S_OK;
      }).Get());
}

void WebView::resume() {
  ComPtr<ICoreWebView2_3> view3;
  // The exchange stands first so that the flag is cleared even when the view is missing or too old
  // to resume.
  if (!std::exchange(suspended_, false) || !web_view_ || FAILED(web_view_.As(&view3)))
    return;
  view3->Resume();
}

void WebView::focus() {
  if (controller_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::set_scale(double scale) {
  // Stored in the options because on_controller reads the scale from there for each new
  // controller.
  options_.scale = scale;
  ComPtr<ICoreWebView2Controller3> controller3;
  if (controller_ && SUCCEEDED(controller_.As(&controller3)))
    controller3->put_RasterizationScale(scale);
}

// Before the view exists this is the address waiting to be loaded; an address that cannot be read
// gives an empty text, which restart handles.
std::string WebView::shown_page() const {
  if (!web_view_)
    return pending_url_;
  CoTaskString source;
  if (FAILED(web_view_->get_Source(source.out())))
    return {};
  return source.utf8();
}

void WebView::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      recover("crashed", false);
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      recover("unresponsive", false);
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      recover("the browser process ended", true);
      return;
    default:
      // A frame's, the GPU's or a helper's process: the engine carries on without it.
      return;
  }
}

void WebView::recover(const std::string& reason, bool browser_gone) {
  restart_reason_ = reason;
  // Once set, the flag stays until the restart: if a renderer crash is waiting and the browser
  // process then ends, the waiting restart rebuilds everything instead of just reloading.
  restart_browser_ = restart_browser_ || browser_gone;
  if (restart_due_)
    return;  // a restart is already waiting for its turn
  const auto delay = restart_delay(last_restart_, std::chrono::steady_clock::now());
  // No delay means the last restart is long enough ago to restart at once.
  if (delay == std::chrono::steady_clock::duration{}) {
    restart();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Rounding up keeps the timer from firing early: 1.2 ms becomes 2 ms, where plain conversion
  // would give 1 ms.
  restart_due_ =
      services_.start_timer(std::chrono::ceil<std::chrono::milliseconds>(delay), [this, alive] {
        if (alive.expired())
          return;
        restart_due_.reset();
        restart();
      });
}

void WebView::restart() {
  last_restart_ = std::chrono::steady_clock::now();
  report_event("web view restarted: " + restart_reason_);
  // Read before web_view_ is reset, after which shown_page would return pending_url_ instead of
  // the address on screen.
  const std::string page = shown_page();
  if (std::exchange(restart_browser_, false)) {
    // The controller died with the browser process: a new environment, a new controller.
    subscriptions_.reset();
    web_view_.Reset();
    if (controller_)
      static_cast<void>(controller_->Close());  // gone with its process: nothing to report
    controller_.Reset();
    suspended_ = false;
    // Without this, create_controller would be handed the environment whose process has ended.
    runtime_.forget_environment();
    // Set before create_controller, since on_controller takes the address to load from here; the
    // window's first address serves when the current one is unknown.
    pending_url_ = page.empty() ? options_.url : page;
    create_controller();
    return;
  }
  if (!web_view_)
    return;
  suspended_ = false;
  // Navigating to the address starts the page afresh; Reload is left for when the address could
  // not be read.
  if (page.empty()) {
    web_view_->Reload();
  } else {
    web_view_->Navigate(to_utf16(page).c_str());
  }
}

void WebView::start_dragging() {
  // The press reached us through the page: if the button is up again, there is nothing to drag.
  const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  // A held button sets the top bit and makes the value negative. The function reports physical
  // buttons, so the one above is chosen by whether the user has swapped them.
  if (GetAsyncKeyState(button) >= 0)
    return;
  POINT cursor{};
  GetCursorPos(&cursor);
  // The mouse capture must be let go before the window's own move loop can take it.
  ReleaseCapture();
  // As if the press were on a title bar, where the window's move starts from the cursor.
  PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

}  // namespace kestrane::shell::win32::webview2
