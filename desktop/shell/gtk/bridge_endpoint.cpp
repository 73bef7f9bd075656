#include "shell/gtk/bridge_endpoint.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/page_scheme.h"
#include "shell/support/bridge_dispatch.h"
#include "shell/support/local_requests.h"

namespace kestrane::shell::gtk {
namespace {

constexpr std::size_t kMaxBody = 1 << 20;

// Only called for a request whose type says it holds a script's text: the engine cannot hand
// out bodies that hold blobs and crashes when asked to.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body)
    return std::nullopt;
  std::string out;
  char buffer[8192];
  for (;;) {
    const gssize n = g_input_stream_read(body.get(), buffer, sizeof(buffer), nullptr, nullptr);
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kMaxBody)
      return std::nullopt;
  }
}

void reply_json(WebKitURISchemeRequest* request, const CommandReply& reply) {
  nlohmann::ordered_json message;
  message["ok"] = reply.ok;
  message[reply.ok ? "value" : "error"] = reply.value;
  finish_request(request, message.dump(), "application/json", 200, "OK", false);
}

}  // namespace

void handle_bridge_request(GtkShell& shell, WebKitURISchemeRequest* request,
                           std::string_view action) {
  // Of a caller the capability does not admit, nothing but its window and origin is looked at,
  // and it is answered with a network error it can read nothing from.
  const LocalRequest facts = describe_request(shell, request);
  BridgeCall call;
  call.origin = facts.origin.value_or("");
  call.label = shell.label_of(webkit_uri_scheme_request_get_web_view(request)).value_or("");
  if (!may_reach_bridge(facts) || !shell.access().admits(call.label, call.origin)) {
    refuse_request(request);
    return;
  }

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    finish_request(request, "Method Not Allowed", "text/plain", 405, "Method Not Allowed", false);
    return;
  }

  if (action == "drag") {
    call.command = kStartDraggingCommand;
    const bool allowed = shell.access().permits(call.label, call.origin, call.command);
    if (allowed)
      shell.start_dragging(call.label);
    reply_json(request,
               allowed ? CommandReply::resolve(nullptr) : CommandReply::reject(access_error(call)));
    return;
  }
  if (action != "invoke") {
    finish_request(request, "Not Found", "text/plain", 404, "Not Found", false);
    return;
  }

  std::optional<BridgeMessage> message;
  if (bridge_body_readable(request_header(request, "Content-Type"))) {
    if (const auto body = read_body(request))
      message = parse_bridge_message(*body);
  }
  if (!message) {
    reply_json(request, CommandReply::reject("malformed bridge message"));
    return;
  }
  call.command = std::move(message->command);
  call.args = std::move(message->args);

  // The reply may come from a task's thread; the request is finished on the main thread.
  auto held =
      std::shared_ptr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                              [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  Reply reply = [&shell, held](CommandReply outcome) {
    shell.run_on_main([&shell, held, outcome = std::move(outcome)] {
      reply_json(held.get(), outcome);
      shell.reply_sent(webkit_uri_scheme_request_get_web_view(held.get()));
    });
  };
  dispatch_call(shell.access(), shell.commands(), call, std::move(reply));
}

}  // namespace kestrane::shell::gtk
