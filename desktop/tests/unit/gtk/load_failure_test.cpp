/*
 * Builds GLib and WebKit errors by hand and checks what describe_load_failure makes of them. A
 * real failure yields a kind, a short code and the address; a load that was merely stopped or
 * handed elsewhere yields nothing. Codes come from the error's domain and number or from the
 * certificate flags, not from the message text.
 */
#include "shell/gtk/load_failure.h"

#include <gtest/gtest.h>

namespace kestrane::shell::gtk {
namespace {

using Kind = LoadFailure::Kind;

TEST(LoadFailureTest, EngineErrorsByKindAndCode) {
  // C++ does not convert 0 to the flags enum implicitly, hence the cast.
  const auto none = static_cast<GTlsCertificateFlags>(0);
  // Several engine codes share one kind: unreachable host, unreachable network and unknown name
  // are all no_host, and only the code text tells them apart. For TLS errors a certificate flag
  // gives the more exact code, "unknown-ca"; without flags the code is "bad-certificate".
  const struct {
    GQuark domain;
    int code;
    GTlsCertificateFlags tls;
    Kind kind;
    const char* text;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, none, Kind::refused, "connection-refused"},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, none, Kind::timed_out, "timed-out"},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, none, Kind::no_host, "host-unreachable"},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, none, Kind::no_host, "network-unreachable"},
      {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, none, Kind::other, "broken-pipe"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, none, Kind::no_host, "name-not-found"},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, G_TLS_CERTIFICATE_UNKNOWN_CA, Kind::tls,
       "unknown-ca"},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, none, Kind::tls, "bad-certificate"},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, none, Kind::other, "transport"},
  };
  for (const auto& c : cases) {
    // The error lives on the stack and its message is a literal, so it must not be passed to
    // g_error_free.
    GError error{c.domain, c.code, const_cast<gchar*>("raw engine text")};
    const auto failure = describe_load_failure("http://ha/kestrane?app=1", &error, c.tls);
    // Ends the test on an empty result, since the next lines dereference it.
    ASSERT_TRUE(failure) << c.text;
    EXPECT_EQ(failure->kind, c.kind) << c.text;
    EXPECT_EQ(failure->code, c.text);
    EXPECT_EQ(failure->url, "http://ha/kestrane?app=1");
  }
}

TEST(LoadFailureTest, StoppedReplacedAndRefusedLoadsAreNoFailures) {
  const struct {
    GQuark domain;
    int code;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CANCELLED},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK},
  };
  for (const auto& c : cases) {
    GError error{c.domain, c.code, const_cast<gchar*>("")};
    EXPECT_FALSE(describe_load_failure("http://ha/", &error, static_cast<GTlsCertificateFlags>(0)))
        << g_quark_to_string(c.domain) << " " << c.code;
  }
  // A missing error counts as no failure too.
  EXPECT_FALSE(describe_load_failure("http://ha/", nullptr, static_cast<GTlsCertificateFlags>(0)));
}

// The fallback code is the domain's quark string, a hyphen and the number, so an error without a
// name of its own can still be told apart: domain "soup-session-error-quark" with 7 ends in "-7".
TEST(LoadFailureTest, UnknownErrorsKeepTheirDomainAndNumber) {
  GError error{g_quark_from_static_string("soup-session-error-quark"), 7, const_cast<gchar*>("")};
  const auto failure =
      describe_load_failure("http://ha/", &error, static_cast<GTlsCertificateFlags>(0));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::other);
  EXPECT_EQ(failure->code, "soup-session-error-quark-7");
}

}  // namespace
}  // namespace kestrane::shell::gtk
