/*
 * Stands in for the WebView2 engine: it hands out an environment, controllers and web views, and
 * logs what the host does with them. Methods that finish asynchronously post their work, and each
 * posted task holds references to what it uses. Text commands act on the most recently created
 * view by building an argument object, firing the matching event, then logging or applying what
 * the handlers left in that object. All objects are reference counted, and each method table is
 * built once and shared by its kind.
 */
#include "objects.h"

#include <cstddef>
#include <sstream>

#include "com_table.h"
#include "double_log.h"
#include "ui_queue.h"

namespace webview2_double {
namespace {

// Turns a method's byte offset in its table into an index. With 8-byte pointers, offset 24 is slot
// 3. The same number keys the event lists.
#define SLOT(Table, member) (offsetof(Table, member) / sizeof(void*))
// The cast lets functions take void* where the interface names a type. It also silences the
// compiler about a wrong signature, so parameters and calling convention must be matched by hand.
#define SET(table, member, function) \
  (table).member = reinterpret_cast<decltype((table).member)>(&(function))

// Null until a handler is installed, and run_command tests for that.
HostCommands host_commands = nullptr;

// ---- the objects ----

struct Settings : Object {};

// Holds what the host has set up on a view and what the commands need to act on it. It can outlive
// its controller, because the latest pointer and posted tasks hold references too.
struct WebViewObject : Object {
  Events events;
  std::wstring source;
  std::vector<std::wstring> filters;
  // Owns one reference, released in the destructor.
  Settings* settings = nullptr;
  bool suspended = false;
  // Counts navigations of the main frame, cancelled ones included; the current value is the id of
  // the last one.
  UINT64 navigation = 0;
  // The answer to every ExecuteScript call. Script results are JSON, so the quotes are part of the
  // value.
  std::wstring page_colour = L"\"rgb(30, 30, 30)\"";
  ~WebViewObject() {
    if (settings)
      release(settings);
  }
};

// Owns the view's creation reference, so releasing the controller gives up its hold on the view
// but not anyone else's.
struct ControllerObject : Object {
  WebViewObject* view = nullptr;
  BOOL visible = TRUE;
  RECT bounds{};
  ~ControllerObject() {
    if (view)
      release(view);
  }
};

struct EnvironmentObject : Object {};

// Carries the host's answer to a resource request. The content stream may be null for an answer
// without a body; otherwise one reference is held.
struct Response : Object {
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  ~Response() {
    if (content)
      content->lpVtbl->Release(content);
  }
};

struct RequestHeaders : Object {
  std::vector<std::pair<std::wstring, std::wstring>> headers;
};

// Owns the headers object, which stays alive on its own if the host keeps a reference to it.
struct Request : Object {
  std::wstring uri;
  RequestHeaders* headers = nullptr;
  ~Request() {
    if (headers)
      release(headers);
  }
};

// Owns the request and, once the host has answered, the response. A null response after the event
// means that nobody answered.
struct ResourceArgs : Object {
  Request* request = nullptr;
  Response* response = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  ~ResourceArgs() {
    if (request)
      release(request);
    if (response)
      release(response);
  }
};

// Serves main-frame and frame navigations alike. The defaults are not cancelled, user initiated
// and id 0; navigate_now overwrites the last two.
struct NavigationArgs : Object {
  std::wstring uri;
  BOOL cancel = FALSE;
  BOOL user = TRUE;
  UINT64 id = 0;
};

struct NewWindowArgs : Object {
  std::wstring uri;
  BOOL handled = FALSE;
  // Records only whether a window was supplied. No reference to it is kept.
  bool window_given = false;
};

struct MessageArgs : Object {
  std::wstring source;
  std::wstring json;
};

struct FailureArgs : Object {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
};

struct PlainArgs : Object {};

// Describes a navigation that failed; the success flag is fixed in completed_success and has no
// field here.
struct CompletedArgs : Object {
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = 0;
  UINT64 id = 0;
};

// The view that commands act on. It holds its own reference, so commands still work after the host
// has let go of the view.
WebViewObject* latest = nullptr;

// ---- tables ----

using ViewTable = ICoreWebView2_4Vtbl;

// The slot is a template argument because the COM signature has no room to say which event is
// meant; each event gets its own instance.
template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE add_event(void* view, IUnknown* handler, EventRegistrationToken* token) {
  return self<WebViewObject>(view)->events.add(Slot, handler, token);
}

template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE remove_event(void* view, EventRegistrationToken token) {
  return self<WebViewObject>(view)->events.remove(Slot, token);
}

// Both functions are given the add_ slot. A remove_ keyed by its own slot would look in a
// different list and never find the handler.
#define EVENT(table, Name)                                        \
  SET(table, add_##Name, add_event<SLOT(ViewTable, add_##Name)>); \
  SET(table, remove_##Name, remove_event<SLOT(ViewTable, add_##Name)>)

// Calls the handlers in token order, which is the order they were added. It works on a list taken
// beforehand, so handlers may add or remove others meanwhile. Handler must be the interface that
// belongs to the slot, since the cast is not checked. The arguments stay owned by the caller.
template <class Handler, class ArgsInterface>
void fire(WebViewObject* view, std::size_t slot, Object* args) {
  for (IUnknown* unknown : view->events.of(slot)) {
    auto* handler = reinterpret_cast<Handler*>(unknown);
    handler->lpVtbl->Invoke(handler, reinterpret_cast<ICoreWebView2*>(view),
                            reinterpret_cast<ArgsInterface*>(args));
    // Gives back the reference that Events::of took.
    unknown->lpVtbl->Release(unknown);
  }
}

// -- navigation arguments

HRESULT STDMETHODCALLTYPE navigation_uri(void* p, LPWSTR* uri) {
  return copy_out(self<NavigationArgs>(p)->uri, uri);
}
HRESULT STDMETHODCALLTYPE navigation_user(void* p, BOOL* user) {
  *user = self<NavigationArgs>(p)->user;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_redirected(void*, BOOL* redirected) {
  *redirected = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_get_cancel(void* p, BOOL* cancel) {
  *cancel = self<NavigationArgs>(p)->cancel;
  return S_OK;
}
// All handlers of one event share the object, so the last value written decides.
HRESULT STDMETHODCALLTYPE navigation_put_cancel(void* p, BOOL cancel) {
  self<NavigationArgs>(p)->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_id(void* p, UINT64* id) {
  *id = self<NavigationArgs>(p)->id;
  return S_OK;
}

// Builds the table on first use and returns the same address afterwards. Objects keep that
// pointer, so the table must be static. Methods that are not set here keep the stubs from
// make_table, which log and fail.
const ICoreWebView2NavigationStartingEventArgsVtbl* navigation_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2NavigationStartingEventArgsVtbl>();
    SET(t, get_Uri, navigation_uri);
    SET(t, get_IsUserInitiated, navigation_user);
    SET(t, get_IsRedirected, navigation_redirected);
    SET(t, get_Cancel, navigation_get_cancel);
    SET(t, put_Cancel, navigation_put_cancel);
    SET(t, get_NavigationId, navigation_id);
    return t;
  }();
  return &table;
}

// -- new-window arguments

HRESULT STDMETHODCALLTYPE new_window_uri(void* p, LPWSTR* uri) {
  return copy_out(self<NewWindowArgs>(p)->uri, uri);
}
// The stored value is read by new_window after the handlers have run.
HRESULT STDMETHODCALLTYPE new_window_put_handled(void* p, BOOL handled) {
  self<NewWindowArgs>(p)->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(void* p, BOOL* handled) {
  *handled = self<NewWindowArgs>(p)->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_window(void* p, ICoreWebView2* window) {
  // Null counts as not giving a window.
  self<NewWindowArgs>(p)->window_given = window != nullptr;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_user(void*, BOOL* user) {
  *user = TRUE;
  return S_OK;
}

const ICoreWebView2NewWindowRequestedEventArgsVtbl* new_window_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
    SET(t, get_Uri, new_window_uri);
    SET(t, put_Handled, new_window_put_handled);
    SET(t, get_Handled, new_window_get_handled);
    SET(t, put_NewWindow, new_window_put_window);
    SET(t, get_IsUserInitiated, new_window_user);
    return t;
  }();
  return &table;
}

// -- web message arguments

HRESULT STDMETHODCALLTYPE message_source(void* p, LPWSTR* source) {
  return copy_out(self<MessageArgs>(p)->source, source);
}
// Returns the JSON exactly as the command supplied it, without checking it.
HRESULT STDMETHODCALLTYPE message_json(void* p, LPWSTR* json) {
  return copy_out(self<MessageArgs>(p)->json, json);
}

const ICoreWebView2WebMessageReceivedEventArgsVtbl* message_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    SET(t, get_Source, message_source);
    SET(t, get_WebMessageAsJson, message_json);
    return t;
  }();
  return &table;
}

// -- process failure arguments

HRESULT STDMETHODCALLTYPE failure_kind(void* p, COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  *kind = self<FailureArgs>(p)->kind;
  return S_OK;
}

const ICoreWebView2ProcessFailedEventArgsVtbl* failure_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2ProcessFailedEventArgsVtbl>();
    SET(t, get_ProcessFailedKind, failure_kind);
    return t;
  }();
  return &table;
}

// -- arguments without members the backend reads (content loading, DOM content loaded)

HRESULT STDMETHODCALLTYPE plain_false(void*, BOOL* value) {
  *value = FALSE;
  return S_OK;
}
// Answers 0 rather than the view's count, so these events cannot be paired with a navigation by
// id.
HRESULT STDMETHODCALLTYPE plain_id(void*, UINT64* id) {
  *id = 0;
  return S_OK;
}

const ICoreWebView2ContentLoadingEventArgsVtbl* content_loading_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2ContentLoadingEventArgsVtbl>();
    SET(t, get_IsErrorPage, plain_false);
    SET(t, get_NavigationId, plain_id);
    return t;
  }();
  return &table;
}

const ICoreWebView2DOMContentLoadedEventArgsVtbl* dom_loaded_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2DOMContentLoadedEventArgsVtbl>();
    SET(t, get_NavigationId, plain_id);
    return t;
  }();
  return &table;
}

// -- navigation completed arguments (of a failed navigation)

HRESULT STDMETHODCALLTYPE completed_success(void*, BOOL* success) {
  *success = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_status(void* p, COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  *status = self<CompletedArgs>(p)->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_id(void* p, UINT64* id) {
  *id = self<CompletedArgs>(p)->id;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_http(void* p, int* status) {
  *status = self<CompletedArgs>(p)->http_status;
  return S_OK;
}

// Uses the second version of the interface, whose table begins with the methods of the first, so
// one object can answer both.
const ICoreWebView2NavigationCompletedEventArgs2Vtbl* completed_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2NavigationCompletedEventArgs2Vtbl>();
    SET(t, get_IsSuccess, completed_success);
    SET(t, get_WebErrorStatus, completed_status);
    SET(t, get_NavigationId, completed_id);
    SET(t, get_HttpStatusCode, completed_http);
    return t;
  }();
  return &table;
}

// -- web resources

HRESULT STDMETHODCALLTYPE headers_contains(void* p, LPCWSTR name, BOOL* contains) {
  *contains = FALSE;
  // Header names are compared without regard to case, as HTTP requires.
  for (const auto& [key, value] : self<RequestHeaders>(p)->headers) {
    if (_wcsicmp(key.c_str(), name) == 0)
      *contains = TRUE;
  }
  return S_OK;
}
// The first match wins. A missing header is an error and leaves the output untouched, so callers
// must check the result.
HRESULT STDMETHODCALLTYPE headers_get(void* p, LPCWSTR name, LPWSTR* out) {
  for (const auto& [key, value] : self<RequestHeaders>(p)->headers) {
    if (_wcsicmp(key.c_str(), name) == 0)
      return copy_out(value, out);
  }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

const ICoreWebView2HttpRequestHeadersVtbl* request_headers_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2HttpRequestHeadersVtbl>();
    SET(t, Contains, headers_contains);
    SET(t, GetHeader, headers_get);
    return t;
  }();
  return &table;
}

HRESULT STDMETHODCALLTYPE request_uri(void* p, LPWSTR* uri) {
  return copy_out(self<Request>(p)->uri, uri);
}
// Every simulated request is a GET, which is also why its content is null.
HRESULT STDMETHODCALLTYPE request_method(void*, LPWSTR* method) {
  return copy_out(L"GET", method);
}
HRESULT STDMETHODCALLTYPE request_headers(void* p, ICoreWebView2HttpRequestHeaders** headers) {
  auto* request = self<Request>(p);
  // The caller receives its own reference and must release it.
  add_ref(request->headers);
  *headers = reinterpret_cast<ICoreWebView2HttpRequestHeaders*>(request->headers);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE request_content(void*, IStream** content) {
  *content = nullptr;
  return S_OK;
}

const ICoreWebView2WebResourceRequestVtbl* request_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2WebResourceRequestVtbl>();
    SET(t, get_Uri, request_uri);
    SET(t, get_Method, request_method);
    SET(t, get_Headers, request_headers);
    SET(t, get_Content, request_content);
    return t;
  }();
  return &table;
}

// Declared early because resource_put_response compares against this table's address.
const ICoreWebView2WebResourceResponseVtbl* response_table();

HRESULT STDMETHODCALLTYPE resource_request(void* p, ICoreWebView2WebResourceRequest** request) {
  auto* args = self<ResourceArgs>(p);
  add_ref(args->request);
  *request = reinterpret_cast<ICoreWebView2WebResourceRequest*>(args->request);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(void* p, ICoreWebView2WebResourceResponse* r) {
  auto* args = self<ResourceArgs>(p);
  auto* object = reinterpret_cast<Object*>(r);
  // The table address identifies the double's own responses. The check must come before the cast
  // to Response below, which would otherwise read foreign memory.
  if (object && object->table != response_table()) {
    log_line("put_Response with a response the environment did not make");
    return E_INVALIDARG;
  }
  // The new reference is taken before the old one is dropped. If a handler sets the same response
  // twice, the other order could free it in between. Null clears the answer.
  if (object)
    add_ref(object);
  if (args->response)
    release(args->response);
  args->response = static_cast<Response*>(object);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_context(void* p, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) {
  *c = self<ResourceArgs>(p)->context;
  return S_OK;
}

const ICoreWebView2WebResourceRequestedEventArgsVtbl* resource_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    SET(t, get_Request, resource_request);
    SET(t, put_Response, resource_put_response);
    SET(t, get_ResourceContext, resource_context);
    return t;
  }();
  return &table;
}

HRESULT STDMETHODCALLTYPE response_status(void* p, int* status) {
  *status = self<Response>(p)->status;
  return S_OK;
}

// Only the status can be read back by the host; the double reads the other fields directly.
const ICoreWebView2WebResourceResponseVtbl* response_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2WebResourceResponseVtbl>();
    SET(t, get_StatusCode, response_status);
    return t;
  }();
  return &table;
}

std::string read_stream(IStream* stream) {
  std::string out;
  if (!stream)
    return out;
  LARGE_INTEGER start{};
  // The host may have left the stream at its end after writing, so reading starts again from the
  // beginning.
  stream->lpVtbl->Seek(stream, start, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->lpVtbl->Read(stream, buffer, sizeof(buffer), &read);
    // Appended before the check, so bytes delivered along with a failure are kept. The loop ends
    // on an error or an empty read, not on a short one.
    out.append(buffer, read);
    if (FAILED(result) || read == 0)
      return out;
  }
}

// Keeps a log entry on one line: "A: 1\r\nB: 2" becomes "A: 1|B: 2". A lone line feed is left
// alone.
std::string one_line(std::string text) {
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n"))
    text.replace(at, 2, "|");
  return text;
}

// A star counts only at the end of a filter, where it makes a prefix match: "x:*" accepts "x:a",
// while "x:*b" matches only itself. The context given with the filter plays no part.
bool filtered(const WebViewObject* view, const std::wstring& uri) {
  for (const auto& filter : view->filters) {
    const bool wildcard = !filter.empty() && filter.back() == L'*';
    const std::wstring stem = wildcard ? filter.substr(0, filter.size() - 1) : filter;
    if (wildcard ? uri.starts_with(stem) : uri == stem)
      return true;
  }
  return false;
}

// Asks the host for the resource as the engine does, and logs its answer.
void request_resource(WebViewObject* view, const std::wstring& uri,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::wstring& origin) {
  if (!filtered(view, uri)) {
    log_line("request " + narrow(uri.c_str()) + " matches no filter");
    return;
  }
  auto* headers =
      create<RequestHeaders>(request_headers_table(), {IID_ICoreWebView2HttpRequestHeaders});
  // The Origin header appears only when the command names one.
  if (!origin.empty())
    headers->headers.emplace_back(L"Origin", origin);
  auto* request = create<Request>(request_table(), {IID_ICoreWebView2WebResourceRequest});
  request->uri = uri;
  // The creation references of the headers and the request pass to their parents here, so neither
  // is released separately.
  request->headers = headers;
  auto* args =
      create<ResourceArgs>(resource_table(), {IID_ICoreWebView2WebResourceRequestedEventArgs});
  args->request = request;
  args->context = context;
  fire<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebResourceRequestedEventArgs>(
      view, SLOT(ViewTable, add_WebResourceRequested), args);
  // Read as soon as the handlers return, so only an answer given during the event counts.
  if (!args->response) {
    log_line("response " + narrow(uri.c_str()) + " none");
  } else {
    const Response* r = args->response;
    // The body is logged as base64 so that binary data and line breaks fit on one line.
    log_line("response " + narrow(uri.c_str()) + " " + std::to_string(r->status) + " " +
             narrow(r->reason.c_str()) + " headers=" + one_line(narrow(r->headers.c_str())) +
             " body=" + base64(read_stream(r->content)));
  }
  // Drops the double's reference, and with it the request, headers and response unless the host
  // holds them.
  release(args);
}

// A navigation of the view's own frame as the engine makes it: asked about, then (when not
// cancelled) its document requested, committed and loaded.
void navigate_now(WebViewObject* view, const std::wstring& uri, bool user) {
  auto* args =
      create<NavigationArgs>(navigation_table(), {IID_ICoreWebView2NavigationStartingEventArgs});
  args->uri = uri;
  args->user = user ? TRUE : FALSE;
  // Counted before the host is asked, so a cancelled navigation uses up an id too.
  args->id = ++view->navigation;
  fire<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
      view, SLOT(ViewTable, add_NavigationStarting), args);
  // Copied out because the release on the next line may free the arguments.
  const bool cancelled = args->cancel;
  release(args);
  if (cancelled) {
    log_line("navigation " + narrow(uri.c_str()) + " cancelled");
    return;
  }
  // Checked here as well, so that a document outside the filters loads without a "matches no
  // filter" line in the log.
  if (filtered(view, uri))
    request_resource(view, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, L"");
  // Set before the loading events so that handlers that read the source see the new address. A
  // cancelled navigation never gets here and leaves the old one.
  view->source = uri;
  auto* loading =
      create<PlainArgs>(content_loading_table(), {IID_ICoreWebView2ContentLoadingEventArgs});
  fire<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2ContentLoadingEventArgs>(
      view, SLOT(ViewTable, add_ContentLoading), loading);
  release(loading);
  auto* loaded =
      create<PlainArgs>(dom_loaded_table(), {IID_ICoreWebView2DOMContentLoadedEventArgs});
  fire<ICoreWebView2DOMContentLoadedEventHandler, ICoreWebView2DOMContentLoadedEventArgs>(
      view, SLOT(ViewTable, add_DOMContentLoaded), loaded);
  release(loaded);
  // A successful navigation ends with this line and fires no NavigationCompleted; that event comes
  // only from navigation_failed.
  log_line("navigation " + narrow(uri.c_str()) + " committed");
}

// -- the web view

HRESULT STDMETHODCALLTYPE view_settings(void* p, ICoreWebView2Settings** settings) {
  auto* view = self<WebViewObject>(p);
  // The settings object belongs to the view, so the caller gets an extra reference to release.
  add_ref(view->settings);
  *settings = reinterpret_cast<ICoreWebView2Settings*>(view->settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_source(void* p, LPWSTR* uri) {
  return copy_out(self<WebViewObject>(p)->source, uri);
}
HRESULT STDMETHODCALLTYPE view_navigate(void* p, LPCWSTR uri) {
  auto* view = self<WebViewObject>(p);
  // Suspension is only noted in the log; the navigation still goes ahead and the view stays
  // suspended.
  log_line("Navigate " + narrow(uri) + (view->suspended ? " while suspended" : ""));
  // Keeps the view alive until the posted task has run, even if the host releases it first.
  add_ref(view);
  // The address is copied because the caller's buffer need not last beyond this call. Navigation
  // from code is not user initiated.
  post([view, target = std::wstring(uri)] {
    navigate_now(view, target, false);
    release(view);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_reload(void* p) {
  auto* view = self<WebViewObject>(p);
  log_line("Reload");
  add_ref(view);
  post([view] {
    // The source is read when the task runs, so a reload queued behind a Navigate reloads the new
    // page.
    navigate_now(view, view->source, false);
    release(view);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE
view_add_script(void* p, LPCWSTR script,
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  static_cast<void>(p);
  // Only the length is logged. The script itself is neither stored nor run.
  log_line("AddScriptToExecuteOnDocumentCreated " + std::to_string(wcslen(script)) + " characters");
  if (done) {
    done->lpVtbl->AddRef(done);
    // Each script gets the same id, so ids do not tell scripts apart.
    post([done] {
      done->lpVtbl->Invoke(done, S_OK, L"script-1");
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_execute_script(void* p, LPCWSTR,
                                              ICoreWebView2ExecuteScriptCompletedHandler* done) {
  auto* view = self<WebViewObject>(p);
  log_line("ExecuteScript");
  if (done) {
    done->lpVtbl->AddRef(done);
    // The colour is copied at call time, so a later page-colour command does not change a result
    // already queued. The string lives in the task, which keeps c_str() valid during Invoke.
    post([done, result = view->page_colour] {
      done->lpVtbl->Invoke(done, S_OK, result.c_str());
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_post_json(void*, LPCWSTR json) {
  log_line("PostWebMessageAsJson " + narrow(json));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_filter(void* p, LPCWSTR uri,
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  log_line("AddWebResourceRequestedFilter " + narrow(uri) + " " + std::to_string(context));
  // Filters pile up in order and repeats are kept; one match is enough in filtered().
  self<WebViewObject>(p)->filters.emplace_back(uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_try_suspend(void* p, ICoreWebView2TrySuspendCompletedHandler* done) {
  auto* view = self<WebViewObject>(p);
  log_line("TrySuspend");
  // Takes effect at once, before the completion handler reports it. Suspending always succeeds,
  // whether or not the view is visible.
  view->suspended = true;
  if (done) {
    done->lpVtbl->AddRef(done);
    post([done] {
      done->lpVtbl->Invoke(done, S_OK, TRUE);
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
// Succeeds and logs even when the view was not suspended.
HRESULT STDMETHODCALLTYPE view_resume(void* p) {
  log_line("Resume");
  self<WebViewObject>(p)->suspended = false;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_is_suspended(void* p, BOOL* suspended) {
  *suspended = self<WebViewObject>(p)->suspended;
  return S_OK;
}

// One table serves all four view interfaces, since each later one starts with the methods of those
// before it.
const ViewTable* view_table() {
  static const auto table = [] {
    auto t = make_table<ViewTable>();
    SET(t, get_Settings, view_settings);
    SET(t, get_Source, view_source);
    SET(t, Navigate, view_navigate);
    SET(t, Reload, view_reload);
    SET(t, AddScriptToExecuteOnDocumentCreated, view_add_script);
    SET(t, ExecuteScript, view_execute_script);
    SET(t, PostWebMessageAsJson, view_post_json);
    SET(t, AddWebResourceRequestedFilter, view_add_filter);
    SET(t, TrySuspend, view_try_suspend);
    SET(t, Resume, view_resume);
    SET(t, get_IsSuspended, view_is_suspended);
    // Registration works for every event below, but the double fires only some of them. Handlers
    // for HistoryChanged or SourceChanged, for example, are held and never called.
    EVENT(t, NavigationStarting);
    EVENT(t, FrameNavigationStarting);
    EVENT(t, ContentLoading);
    EVENT(t, SourceChanged);
    EVENT(t, HistoryChanged);
    EVENT(t, NavigationCompleted);
    EVENT(t, FrameNavigationCompleted);
    EVENT(t, ScriptDialogOpening);
    EVENT(t, PermissionRequested);
    EVENT(t, ProcessFailed);
    EVENT(t, WebMessageReceived);
    EVENT(t, NewWindowRequested);
    EVENT(t, DocumentTitleChanged);
    EVENT(t, ContainsFullScreenElementChanged);
    EVENT(t, WebResourceRequested);
    EVENT(t, WindowCloseRequested);
    EVENT(t, WebResourceResponseReceived);
    EVENT(t, DOMContentLoaded);
    EVENT(t, FrameCreated);
    EVENT(t, DownloadStarting);
    return t;
  }();
  return &table;
}

// -- the controller

HRESULT STDMETHODCALLTYPE controller_get_visible(void* p, BOOL* visible) {
  *visible = self<ControllerObject>(p)->visible;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_visible(void* p, BOOL visible) {
  log_line(std::string("put_IsVisible ") + (visible ? "1" : "0"));
  // Visibility is stored only for reading back; it neither suspends nor resumes the view.
  self<ControllerObject>(p)->visible = visible;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(void* p, RECT* bounds) {
  *bounds = self<ControllerObject>(p)->bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(void* p, RECT bounds) {
  self<ControllerObject>(p)->bounds = bounds;
  std::ostringstream line;
  line << "put_Bounds " << bounds.left << " " << bounds.top << " " << bounds.right << " "
       << bounds.bottom;
  log_line(line.str());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_zoom(void*, double zoom) {
  log_line("put_ZoomFactor " + std::to_string(zoom));
  return S_OK;
}
// Succeeds without a log line, unlike the setters around it.
HRESULT STDMETHODCALLTYPE controller_ok(void*) {
  return S_OK;
}
// Nothing is torn down here: the view, its handlers and its state last until their references are
// gone.
HRESULT STDMETHODCALLTYPE controller_close(void*) {
  log_line("Close");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_view(void* p, ICoreWebView2** view) {
  auto* controller = self<ControllerObject>(p);
  // Each call hands out a new reference to the same view.
  add_ref(controller->view);
  *view = reinterpret_cast<ICoreWebView2*>(controller->view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_background(void*, COREWEBVIEW2_COLOR colour) {
  std::ostringstream line;
  // The channels are bytes, which a stream would print as characters, so they are converted to
  // int. Alpha comes first.
  line << "put_DefaultBackgroundColor " << int(colour.A) << " " << int(colour.R) << " "
       << int(colour.G) << " " << int(colour.B);
  log_line(line.str());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_scale(void*, double scale) {
  log_line("put_RasterizationScale " + std::to_string(scale));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_detect(void*, BOOL detect) {
  log_line(std::string("put_ShouldDetectMonitorScaleChanges ") + (detect ? "1" : "0"));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_bounds_mode(void*, COREWEBVIEW2_BOUNDS_MODE mode) {
  log_line("put_BoundsMode " + std::to_string(mode));
  return S_OK;
}

const ICoreWebView2Controller3Vtbl* controller_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2Controller3Vtbl>();
    SET(t, get_IsVisible, controller_get_visible);
    SET(t, put_IsVisible, controller_put_visible);
    SET(t, get_Bounds, controller_get_bounds);
    SET(t, put_Bounds, controller_put_bounds);
    SET(t, put_ZoomFactor, controller_put_zoom);
    SET(t, NotifyParentWindowPositionChanged, controller_ok);
    SET(t, Close, controller_close);
    SET(t, get_CoreWebView2, controller_view);
    SET(t, put_DefaultBackgroundColor, controller_background);
    SET(t, put_RasterizationScale, controller_scale);
    SET(t, put_ShouldDetectMonitorScaleChanges, controller_detect);
    SET(t, put_BoundsMode, controller_bounds_mode);
    return t;
  }();
  return &table;
}

// -- the environment

const ICoreWebView2SettingsVtbl* settings_table() {
  // The quiet variant makes every method succeed without logging, so changes to settings leave no
  // trace in the log. A getter succeeds too but leaves its output unwritten.
  static const auto table = make_table<ICoreWebView2SettingsVtbl, true>();
  return &table;
}

HRESULT STDMETHODCALLTYPE environment_create_controller(
    void* p, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  static_cast<void>(p);
  // An invalid window is only recorded; creation continues and still reports success.
  log_line(std::string("CreateCoreWebView2Controller") +
           (IsWindow(parent) ? "" : " without a window"));
  done->lpVtbl->AddRef(done);
  post([done] {
    // The list must name each interface the host may query, as query_interface knows nothing about
    // inheritance.
    auto* view = create<WebViewObject>(view_table(), {IID_ICoreWebView2, IID_ICoreWebView2_2,
                                                      IID_ICoreWebView2_3, IID_ICoreWebView2_4});
    // The view takes over the creation reference of its settings.
    view->settings = create<Settings>(settings_table(), {IID_ICoreWebView2Settings});
    auto* controller = create<ControllerObject>(
        controller_table(),
        {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2, IID_ICoreWebView2Controller3});
    controller->view = view;  // the controller's reference
    // The former view is let go before the new one takes its place, so commands move to the new
    // view before the host hears of it.
    if (latest)
      release(latest);
    // The view now has two references: the controller's from creation and this one for latest.
    add_ref(view);
    latest = view;
    done->lpVtbl->Invoke(done, S_OK, reinterpret_cast<ICoreWebView2Controller*>(controller));
    // Unless the host added a reference inside Invoke, this frees the controller, while the view
    // lives on through latest.
    release(controller);
    done->lpVtbl->Release(done);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_response(void*, IStream* content, int status,
                                                      LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
  auto* response = create<Response>(response_table(), {IID_ICoreWebView2WebResourceResponse});
  // The response keeps the stream beyond this call, so it needs its own reference.
  if (content)
    content->lpVtbl->AddRef(content);
  response->content = content;
  response->status = status;
  // A std::wstring cannot be built from a null pointer, so missing texts become empty ones.
  response->reason = reason ? reason : L"";
  response->headers = headers ? headers : L"";
  *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(response);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_version(void*, LPWSTR* version) {
  return copy_out(L"131.0.2903.40 (double)", version);
}

// Unlike settings, other methods called on the environment are logged and fail with E_NOTIMPL.
const ICoreWebView2EnvironmentVtbl* environment_table() {
  static const auto table = [] {
    auto t = make_table<ICoreWebView2EnvironmentVtbl>();
    SET(t, CreateCoreWebView2Controller, environment_create_controller);
    SET(t, CreateWebResourceResponse, environment_create_response);
    SET(t, get_BrowserVersionString, environment_version);
    return t;
  }();
  return &table;
}

// ---- the test's commands ----

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_named(const std::string& name) {
  if (name == "document")
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  if (name == "stylesheet")
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
  if (name == "image")
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
  if (name == "script")
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
  if (name == "fetch")
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  // An unknown word is not reported as an error; it simply becomes this context.
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

COREWEBVIEW2_PROCESS_FAILED_KIND failure_named(const std::string& name) {
  if (name == "browser-exited")
    return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (name == "render-unresponsive")
    return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  if (name == "frame-render-exited")
    return COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
  if (name == "gpu-exited")
    return COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
  // Any other text, including none, means that the render process exited.
  return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
}

void new_window(WebViewObject* view, const std::wstring& uri) {
  auto* args =
      create<NewWindowArgs>(new_window_table(), {IID_ICoreWebView2NewWindowRequestedEventArgs});
  args->uri = uri;
  fire<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs>(
      view, SLOT(ViewTable, add_NewWindowRequested), args);
  // Unhandled, or handled with a web view of the host's, the engine shows a window.
  const bool opens = !args->handled || args->window_given;
  // Logged before the release, because the arguments may be freed there. Handling the request
  // without giving a window opens nothing.
  log_line("new-window " + narrow(uri.c_str()) + (opens ? " opened a window" : " opened nothing"));
  release(args);
}

// Only asks the host and logs its decision. Nothing is requested, the view's source stays as it
// was, and the id remains 0 because the counter belongs to the main frame.
void frame_navigation(WebViewObject* view, const std::wstring& uri) {
  auto* args =
      create<NavigationArgs>(navigation_table(), {IID_ICoreWebView2NavigationStartingEventArgs});
  args->uri = uri;
  fire<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationStartingEventArgs>(
      view, SLOT(ViewTable, add_FrameNavigationStarting), args);
  log_line("frame-navigation " + narrow(uri.c_str()) + (args->cancel ? " cancelled" : " loads"));
  release(args);
}

// Source and JSON are passed on unchecked, so a test can imitate a message from any origin.
void message(WebViewObject* view, const std::wstring& source, const std::wstring& json) {
  auto* args = create<MessageArgs>(message_table(), {IID_ICoreWebView2WebMessageReceivedEventArgs});
  args->source = source;
  args->json = json;
  fire<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2WebMessageReceivedEventArgs>(
      view, SLOT(ViewTable, add_WebMessageReceived), args);
  release(args);
}

COREWEBVIEW2_WEB_ERROR_STATUS error_named(const std::string& name) {
  if (name == "cannot-connect")
    return COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  if (name == "host-name-not-resolved")
    return COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
  if (name == "timeout")
    return COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT;
  if (name == "certificate-is-invalid")
    return COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
  if (name == "operation-canceled")
    return COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  // Also the result for a misspelt name, so a typing error in a command shows up as this status.
  return COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
}

// The navigation made last ends in an error page (or, with an error status, the server's answer).
void navigation_failed(WebViewObject* view, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
  auto* args =
      create<CompletedArgs>(completed_table(), {IID_ICoreWebView2NavigationCompletedEventArgs,
                                                IID_ICoreWebView2NavigationCompletedEventArgs2});
  args->status = status;
  args->http_status = http;
  // The counter is read, not raised, so the id matches the last NavigationStarting of the main
  // frame.
  args->id = view->navigation;
  fire<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>(
      view, SLOT(ViewTable, add_NavigationCompleted), args);
  release(args);
  log_line("navigation failed");
}

// Only tells the host. The view and its state are unchanged, so later commands still work on it.
void process_failed(WebViewObject* view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto* args = create<FailureArgs>(failure_table(), {IID_ICoreWebView2ProcessFailedEventArgs});
  args->kind = kind;
  fire<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
      view, SLOT(ViewTable, add_ProcessFailed), args);
  release(args);
}

// The first word of the line, and the rest after one space.
std::pair<std::string, std::string> split(const std::string& line) {
  // Only the first space divides, so a JSON text with spaces stays whole. "request image x:a"
  // gives "request" and "image x:a"; a line without a space gives an empty rest.
  const auto space = line.find(' ');
  if (space == std::string::npos)
    return {line, ""};
  return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

// Returned with one reference, which the caller owns and must release.
ICoreWebView2Environment* new_environment() {
  return reinterpret_cast<ICoreWebView2Environment*>(
      create<EnvironmentObject>(environment_table(), {IID_ICoreWebView2Environment}));
}

void set_host_commands(HostCommands handler) {
  host_commands = handler;
}

// Carries out one command line. The commands that need no view come first, so marks and host
// commands work before a controller exists; all the others are refused with a log line until there
// is a view.
void run_command(const std::string& line) {
  const auto [verb, rest] = split(line);
  if (verb == "mark") {
    log_line("mark " + rest);
    return;
  }
  if (verb == "host") {
    // The pointer passed is valid only during the call, so a handler that keeps the text must copy
    // it.
    if (host_commands)
      host_commands(rest.c_str());
    else
      log_line("host command without a host: " + rest);
    return;
  }
  if (!latest) {
    log_line("no web view for: " + line);
    return;
  }
  if (verb == "link") {
    // Marked as user initiated, unlike Navigate and Reload.
    navigate_now(latest, widen(rest), true);
  } else if (verb == "frame-navigation") {
    frame_navigation(latest, widen(rest));
  } else if (verb == "new-window") {
    new_window(latest, widen(rest));
  } else if (verb == "message") {
    // message SOURCE JSON
    const auto [source, json] = split(rest);
    message(latest, widen(source), widen(json));
  } else if (verb == "frame-message") {
    // Frames' messages reach only the handlers of the frame objects a host asked for.
    const auto it = latest->events.handlers.find(SLOT(ViewTable, add_FrameCreated));
    // Removing a handler can leave an empty list behind, so both the entry and its contents are
    // checked. Looking it up with find creates no entry.
    const bool asked = it != latest->events.handlers.end() && !it->second.empty();
    log_line(std::string("frame-message ") +
             (asked ? "reaches a frame handler" : "reaches no handler"));
  } else if (verb == "request") {
    // request CONTEXT URI [ORIGIN]
    const auto [context, tail] = split(rest);
    // Splits in two steps: "request fetch x:a y" gives the context "fetch", then the address "x:a"
    // and the origin "y". Without an origin the last part is empty and no Origin header is sent.
    const auto [uri, origin] = split(tail);
    request_resource(latest, widen(uri), context_named(context), widen(origin));
  } else if (verb == "process-failed") {
    process_failed(latest, failure_named(rest));
  } else if (verb == "navigation-failed") {
    // navigation-failed STATUS [HTTP-STATUS]
    const auto [status, http] = split(rest);
    // A missing HTTP status becomes 0. Anything else must start with a number, because std::stoi
    // throws otherwise.
    navigation_failed(latest, error_named(status), http.empty() ? 0 : std::stoi(http));
  } else if (verb == "page-colour") {
    // Adds the quotes of a JSON string: rgb(0, 0, 0) becomes "rgb(0, 0, 0)" with the quotes
    // included. It applies to later ExecuteScript calls.
    latest->page_colour = widen("\"" + rest + "\"");
  } else {
    log_line("unknown command: " + line);
  }
}

}  // namespace webview2_double
