// Loaded into each of the app's web processes. It tells the app which process shows each of its
// pages, so that the app can pause the process of a page nobody sees; it closes the page's
// WebSockets before such a pause and tells when a page that runs again has connected again and
// taken in what waited for it; it gives back the pages of libraries the process no longer uses
// when the app asks, as a window hides; and it ties the process's life to the app's: a paused
// process cannot notice that the app is gone.

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <utility>
#include <vector>

#include "shell/gtk/idle_library_pages.h"
#include "shell/gtk/web_process/message.h"

namespace {

using kestrane::shell::gtk::kFreezeQuery;
using kestrane::shell::gtk::kSettledQuery;
using kestrane::shell::gtk::kWebProcessMessage;

// Keeps, in the page's own world, every WebSocket the page opens (weakly).
// - close() closes those still open, before a pause, and holds back their close events: given
//   to the page at once, its client would connect again before the pause, and what the server
//   sent meanwhile would wait to be replayed.
// - thaw() gives the page those events when it runs again: its client connects again and
//   fetches the present.
// - pending(quiet) is true while the page has not connected again since: a socket still
//   connecting, fewer messages since the close than sockets closed, or a message less than
//   quiet ms ago (its client is still fetching the present); settled() ends that wait.
// activity() is told of every message. The constructor stays the page's in every other way.
constexpr char kSocketTracker[] = R"((activity) => {
  const Native = globalThis.WebSocket;
  if (typeof Native !== "function" || typeof WeakRef !== "function")
    return { close() {}, thaw() {}, pending() { return false; }, settled() {} };
  let sockets = [];
  const pausing = new WeakSet();
  let held = [];
  let closedForPause = [];
  let awaited = 0;
  let reconnecting = false;
  let lastMessage = 0;
  globalThis.WebSocket = new Proxy(Native, {
    construct(target, args, newTarget) {
      const socket = Reflect.construct(target, args, newTarget);
      sockets.push(new WeakRef(socket));
      // Registered before any of the page's own listeners, so it runs first.
      socket.addEventListener("close", (event) => {
        if (!pausing.has(socket)) return;
        event.stopImmediatePropagation();
        held.push(socket);
      });
      socket.addEventListener("message", () => {
        lastMessage = performance.now();
        if (awaited > 0) awaited--;
        activity();
      });
      return socket;
    },
  });
  const open = () => sockets.map((ref) => ref.deref())
    .filter((socket) => socket && socket.readyState < Native.CLOSING);
  return {
    close() {
      const closing = open();
      closing.forEach((socket) => {
        pausing.add(socket);
        closedForPause.push(socket);
        socket.close(4000, "paused");
      });
      awaited += closing.length;
      reconnecting = awaited > 0;
      sockets = sockets.filter((ref) => !closing.includes(ref.deref()));
    },
    thaw() {
      // Sockets whose close is still under way get their event as it comes.
      closedForPause.forEach((socket) => pausing.delete(socket));
      closedForPause = [];
      const closed = held;
      held = [];
      closed.forEach((socket) => socket.dispatchEvent(
        new CloseEvent("close", { code: 4000, reason: "paused", wasClean: true })));
    },
    pending(quiet) {
      return open().some((socket) => socket.readyState === Native.CONNECTING) ||
        (reconnecting && (awaited > 0 || performance.now() - lastMessage < quiet));
    },
    settled() { reconnecting = false; awaited = 0; },
  };
})";

// After a message, a page that connects again is taken to have fetched the present once its
// connections stay this quiet.
constexpr guint kQuietMs = 50;

struct PageState {
  JSCValue* tracker = nullptr;              // owned
  std::vector<WebKitUserMessage*> waiting;  // settled queries not answered yet, owned
  guint quiet = 0;
  guint idle = 0;

  ~PageState() {
    if (quiet)
      g_source_remove(quiet);
    if (idle)
      g_source_remove(idle);
    for (WebKitUserMessage* query : waiting)
      g_object_unref(query);
    if (tracker)
      g_object_unref(tracker);
  }
};

constexpr char kStateKey[] = "kestrane-page-state";

PageState& state_of(WebKitWebPage* page) {
  auto* state = static_cast<PageState*>(g_object_get_data(G_OBJECT(page), kStateKey));
  if (!state) {
    // The page owns it from here on, and deletes it with itself.
    state = std::make_unique<PageState>().release();
    g_object_set_data_full(G_OBJECT(page), kStateKey, state, [](gpointer data) {
      std::unique_ptr<PageState>(static_cast<PageState*>(data));
    });
  }
  return *state;
}

bool tracker_says(PageState& state, const char* method) {
  if (!state.tracker || !jsc_value_is_object(state.tracker))
    return false;
  JSCValue* result =
      jsc_value_object_invoke_method(state.tracker, method, G_TYPE_UINT, kQuietMs, G_TYPE_NONE);
  const bool yes = result && jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
  if (result)
    g_object_unref(result);
  return yes;
}

// Every source of the engine's own work (its messages, timers, the page's tasks) outranks this
// one: it runs once none of them has anything ready.
gboolean answer_if_settled(gpointer data) {
  PageState& state = *static_cast<PageState*>(data);
  state.idle = 0;  // this source ends with the call
  if (tracker_says(state, "pending"))
    return G_SOURCE_REMOVE;  // the page's next message asks again
  tracker_says(state, "settled");
  for (WebKitUserMessage* query : std::exchange(state.waiting, {})) {
    webkit_user_message_send_reply(query, webkit_user_message_new(kSettledQuery, nullptr));
    g_object_unref(query);
  }
  return G_SOURCE_REMOVE;
}

void ask_when_idle(PageState& state) {
  if (!state.idle)
    state.idle = g_idle_add_full(G_PRIORITY_LOW, answer_if_settled, &state, nullptr);
}

gboolean on_quiet(gpointer data) {
  PageState& state = *static_cast<PageState*>(data);
  state.quiet = 0;  // this source ends with the call
  ask_when_idle(state);
  return G_SOURCE_REMOVE;
}

void on_socket_activity(gpointer data) {
  PageState& state = *static_cast<PageState*>(data);
  if (state.waiting.empty())
    return;
  if (state.quiet)
    g_source_remove(state.quiet);
  state.quiet = g_timeout_add(kQuietMs, on_quiet, &state);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame))
    return;
  PageState& state = state_of(page);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* factory = jsc_context_evaluate(context, kSocketTracker, -1);
  JSCValue* activity = jsc_value_new_function(context, nullptr, G_CALLBACK(on_socket_activity),
                                              &state, nullptr, G_TYPE_NONE, 0);
  if (state.tracker)
    g_object_unref(state.tracker);
  state.tracker = factory && jsc_value_is_function(factory)
                      ? jsc_value_function_call(factory, JSC_TYPE_VALUE, activity, G_TYPE_NONE)
                      : nullptr;
  g_object_unref(activity);
  if (factory)
    g_object_unref(factory);
  g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, kSettledQuery) == 0) {
    PageState& state = state_of(page);
    tracker_says(state, "thaw");
    state.waiting.push_back(WEBKIT_USER_MESSAGE(g_object_ref(message)));
    ask_when_idle(state);
    return TRUE;
  }
  if (g_strcmp0(name, kestrane::shell::gtk::kReleaseMemoryMessage) == 0) {
    // The EGL display was made at the process's start and the page has painted: what LLVM, Mesa
    // and the speech voices hold now stays unused. A failure leaves the pages where they were.
    static_cast<void>(kestrane::shell::gtk::drop_own_idle_library_pages());
    // What the C library's heap holds free (reading the mappings above took a megabyte of it)
    // stays resident until it is given back.
    malloc_trim(0);
    return TRUE;
  }
  if (g_strcmp0(name, kFreezeQuery) == 0) {
    tracker_says(state_of(page), "close");
    webkit_user_message_send_reply(message, webkit_user_message_new(kFreezeQuery, nullptr));
    return TRUE;
  }
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(kWebProcessMessage,
                              g_variant_new_uint32(static_cast<guint32>(getpid()))),
      nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  // The app passes its own process id. A process whose app is already gone (it ended between
  // the launch and this line) ends at once; any other ends with the app.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (user_data && g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_UINT32) &&
      static_cast<pid_t>(g_variant_get_uint32(const_cast<GVariant*>(user_data))) != getppid()) {
    _exit(0);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
