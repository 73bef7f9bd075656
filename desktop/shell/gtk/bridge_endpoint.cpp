#include "shell/gtk/bridge_endpoint.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/bridge.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/page_scheme.h"

namespace kestrane::shell::gtk {
namespace {

constexpr std::size_t kMaxBody = 1 << 20;

std::string read_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body)
    return {};
  std::string out;
  char buffer[8192];
  for (;;) {
    const gssize n = g_input_stream_read(body.get(), buffer, sizeof(buffer), nullptr, nullptr);
    if (n <= 0)
      break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kMaxBody)
      return {};
  }
  return out;
}

std::string origin_of(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin ? origin : "";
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
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    finish_request(request, "Method Not Allowed", "text/plain", 405, "Method Not Allowed", false);
    return;
  }

  BridgeCall call;
  call.origin = origin_of(request);
  const auto label = shell.label_of(webkit_uri_scheme_request_get_web_view(request));
  call.label = label.value_or("");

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

  const auto message = nlohmann::json::parse(read_body(request), nullptr, false);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    reply_json(request, CommandReply::reject("malformed bridge message"));
    return;
  }
  call.command = message["command"].get<std::string>();
  call.args = message.value("args", nlohmann::json());

  // The reply may come from a task's thread; the request is finished on the main thread.
  auto held =
      std::shared_ptr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                              [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  Reply reply = [&shell, held](CommandReply outcome) {
    shell.run_on_main([held, outcome = std::move(outcome)] { reply_json(held.get(), outcome); });
  };
  dispatch_call(shell.access(), shell.commands(), call, std::move(reply));
}

}  // namespace kestrane::shell::gtk
