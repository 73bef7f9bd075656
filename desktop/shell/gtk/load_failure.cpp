/*
 * Sorts the GLib error of a failed load into a kind and a short textual code for the application.
 * The error's domain is looked at first, because code numbers mean something only within their
 * domain; the helpers then turn the number into a kind or into GLib's registered nick.
 * Cancellations and policy, plug-in or download errors give no result, so a caller must not take
 * an empty answer for success.
 */
#include "shell/gtk/load_failure.h"

#include <string>

namespace kestrane::shell::gtk {
namespace {

using Kind = LoadFailure::Kind;

// The short name GLib gives the value of an error or flags type, e.g. "connection-refused".
std::optional<std::string> enum_nick(GType type, int value) {
  auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
  const GEnumValue* found = g_enum_get_value(klass, value);
  std::optional<std::string> nick;
  if (found)
    nick = found->value_nick;
  // The nick belongs to the class, so it is copied into the string before the reference is given
  // up.
  g_type_class_unref(klass);
  return nick;
}

// Flags can carry several problems at once, and only the first registered one is named: unknown-ca
// together with bad-identity gives "unknown-ca".
std::optional<std::string> first_flag_nick(GType type, unsigned flags) {
  auto* klass = static_cast<GFlagsClass*>(g_type_class_ref(type));
  const GFlagsValue* found = g_flags_get_first_value(klass, flags);
  std::optional<std::string> nick;
  if (found)
    nick = found->value_nick;
  g_type_class_unref(klass);
  return nick;
}

std::optional<Kind> io_error_kind(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED:
      // An empty kind makes the caller drop the whole failure, unlike Kind::other, which is still
      // reported.
      return std::nullopt;
    case G_IO_ERROR_CONNECTION_REFUSED:
      return Kind::refused;
    case G_IO_ERROR_TIMED_OUT:
      return Kind::timed_out;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return Kind::no_host;
    default:
      return Kind::other;
  }
}

}  // namespace

std::optional<LoadFailure> describe_load_failure(const char* uri, const GError* error,
                                                 GTlsCertificateFlags tls_flags) {
  if (!error)
    return std::nullopt;
  LoadFailure failure;
  failure.url = uri ? uri : "";
  std::optional<std::string> code;
  if (error->domain == G_IO_ERROR) {
    const auto kind = io_error_kind(error->code);
    if (!kind)
      return std::nullopt;
    failure.kind = *kind;
    code = enum_nick(G_TYPE_IO_ERROR_ENUM, error->code);
  } else if (error->domain == G_RESOLVER_ERROR) {
    failure.kind = Kind::no_host;
    code = enum_nick(G_TYPE_RESOLVER_ERROR, error->code);
    // The prefix keeps resolver codes apart from I/O ones: "not-found" becomes "name-not-found",
    // while a missing file in the I/O domain stays "not-found".
    if (code)
      code = "name-" + *code;
  } else if (error->domain == G_TLS_ERROR) {
    failure.kind = Kind::tls;
    // The certificate's flags say more than the TLS error itself, so they win when set; with no
    // flags the error's own nick is used.
    code = tls_flags ? first_flag_nick(G_TYPE_TLS_CERTIFICATE_FLAGS, tls_flags)
                     : enum_nick(G_TYPE_TLS_ERROR, error->code);
  } else if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
      return std::nullopt;
    failure.kind = Kind::other;
    code = enum_nick(WEBKIT_TYPE_NETWORK_ERROR, error->code);
  } else if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
             error->domain == WEBKIT_DOWNLOAD_ERROR) {
    // The application's own decisions (a refused navigation or answer) and content the view
    // does not show: the load did not fail for want of the server.
    return std::nullopt;
  } else {
    failure.kind = Kind::other;
  }
  // Used for a domain not handled above, or a number without a registered nick: the domain's name,
  // a hyphen and the number, so that the code is still filled in.
  failure.code = code.value_or(std::string(g_quark_to_string(error->domain)) + "-" +
                               std::to_string(error->code));
  return failure;
}

}  // namespace kestrane::shell::gtk
