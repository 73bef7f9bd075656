// The URL forms the app itself relies on, and the parts of the parser the WPT data leaves out.
#include "src/lib/url/url.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrane::url {
namespace {

// One input and the five parts it must parse into; the test compares each part on its own.
struct ParsedCase {
  std::string input;
  std::string scheme;
  std::optional<std::string> host;
  // A port equal to the scheme's default counts as absent: ":443" under https and ":80" under ws
  // give std::nullopt, while 8443 under wss is kept.
  std::optional<std::uint16_t> port;
  // The text "null" stands for schemes without a host-based origin, here mailto, data, file and
  // the app's own kestrane.
  std::string origin;
  // What follows the authority, or the scheme's colon where there is no authority, as written in
  // the input: the backslash of "\path" is not turned into a slash. It is empty when the input
  // ends after the port.
  std::string rest;
};

TEST(UrlTest, ParsesTheFormsTheAppUses) {
  const ParsedCase cases[] = {
      {"HTTPS://10.0.0.5:443/lovelace/0?kiosk", "https", "10.0.0.5", std::nullopt,
       "https://10.0.0.5", "/lovelace/0?kiosk"},
      {"http://user:pw@host:8123/", "http", "host", 8123, "http://host:8123", "/"},
      {"http://0x7f.1/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1", "/"},
      {"http://[::ffff:1.2.3.4]/", "http", "[::ffff:102:304]", std::nullopt,
       "http://[::ffff:102:304]", "/"},
      {" http://homeassistant.local:8123\n", "http", "homeassistant.local", 8123,
       "http://homeassistant.local:8123", ""},
      {"http://Bücher.example/", "http", "xn--bcher-kva.example", std::nullopt,
       "http://xn--bcher-kva.example", "/"},
      {"https:\\\\ha.example\\path", "https", "ha.example", std::nullopt, "https://ha.example",
       "\\path"},
      {"ws://ha.example:80/api/websocket", "ws", "ha.example", std::nullopt, "ws://ha.example",
       "/api/websocket"},
      {"wss://ha.example:8443/", "wss", "ha.example", 8443, "wss://ha.example:8443", "/"},
      {"ftp://files.example:21/", "ftp", "files.example", std::nullopt, "ftp://files.example", "/"},
      {"mailto:a@b", "mailto", std::nullopt, std::nullopt, "null", "a@b"},
      {"data:text/plain,x", "data", std::nullopt, std::nullopt, "null", "text/plain,x"},
      {"kestrane://pages.kestrane.invalid/setup.html", "kestrane", "pages.kestrane.invalid",
       std::nullopt, "null", "/setup.html"},
      {"kestrane:/setup.html", "kestrane", std::nullopt, std::nullopt, "null", "/setup.html"},
      // Without "http://" the host name reads as a scheme; callers must add one themselves.
      {"homeassistant.local:8123", "homeassistant.local", std::nullopt, std::nullopt, "null",
       "8123"},
      {"file:///etc/hosts", "file", "", std::nullopt, "null", "/etc/hosts"},
      {"file://localhost/etc/hosts", "file", "", std::nullopt, "null", "/etc/hosts"},
      {"file://nas/share", "file", "nas", std::nullopt, "null", "/share"},
      {"file://C:/Users", "file", "", std::nullopt, "null", "C:/Users"},
  };
  for (const ParsedCase& expected : cases) {
    SCOPED_TRACE(expected.input);
    const std::optional<Url> url = parse(expected.input);
    // The lines below dereference url, so a failed parse has to end the test here; the rows after
    // it are then not run.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, expected.scheme);
    EXPECT_EQ(url->host, expected.host);
    EXPECT_EQ(url->port, expected.port);
    EXPECT_EQ(url->origin(), expected.origin);
    EXPECT_EQ(url->rest, expected.rest);
  }
}

TEST(UrlTest, RejectsWhatBrowsersReject) {
  // Several inputs sit just past a limit. 65536 is one more than a 16-bit port holds.
  // 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic and pass as
  // 0.0.0.1. An embedded IPv4 address fills two of the eight IPv6 pieces, so seven pieces before
  // it are too many, and so are six plus a "::".
  const char* const inputs[] = {
      "",
      "   ",
      "/lovelace/0",
      "//ha.example/",
      "1http://ha.example/",
      "http://",
      "http://:8123/",
      "http://ha.example:65536/",
      "http://ha.example:81a/",
      "http://user@/",
      "http://[::1/",
      "http://[1:2:3:4:5:6:7:1.2.3.4]/",
      "http://[::1:2:3:4:5:6:1.2.3.4]/",
      "http://[::1.2.3.04]/",
      "http://18446744073709551617/",
      "http://1.2.3.256/",
      "http://ha example/",
      "foo://:1/",
      "file://exa%mple/",
  };
  for (const char* input : inputs) {
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
}

// The last "@" ends the credentials and the first ":" splits them, so "us er@ho:p:w" becomes the
// user "us er@ho" and the password "p:w". The space, "@" and ":" left inside them are then escaped
// as %20, %40 and %3A.
TEST(UrlTest, KeepsCredentialsPercentEncoded) {
  const std::optional<Url> url = parse("https://us er@ho:p:w@ha.example/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->username, "us%20er%40ho");
  EXPECT_EQ(url->password, "p%3Aw");
  EXPECT_EQ(url->host, "ha.example");
}

// Bytes that are not UTF-8 count as U+FFFD, as when a browser decodes them: one for each maximal
// invalid subsequence.
TEST(UrlTest, TreatsInvalidUtf8AsReplacementCharacters) {
  struct Case {
    std::string bytes;
    // How many U+FFFD the bytes turn into. A cut-off but valid start counts once, as E2 82 does.
    // In ED A0 80 the A0 may not follow ED, so each of the three bytes counts by itself.
    int replacements;
  };
  const Case cases[] = {
      {"\xff", 1},
      {"\xc3", 1},              // truncated
      {"\xe2\x82", 1},          // truncated
      {"\xc0\xaf", 2},          // overlong
      {"\xe0\x80\x80", 3},      // overlong
      {"\xed\xa0\x80", 3},      // surrogate
      {"\xf4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xf0\x9f\x98", 1},      // truncated
  };
  for (const Case& c : cases) {
    // A kestrane host is only percent-encoded, which leaves the replacements visible in the
    // result. The "b" directly after the bytes shows that a truncated sequence does not swallow
    // the next character.
    const std::optional<Url> url = parse("kestrane://a" + c.bytes + "b/");
    ASSERT_TRUE(url.has_value());
    std::string expected = "a";
    for (int i = 0; i < c.replacements; ++i) {
      // These are the three UTF-8 bytes of U+FFFD, percent-encoded.
      expected += "%EF%BF%BD";
    }
    EXPECT_EQ(url->host, expected + "b") << c.replacements;
  }
  // A complete four-byte sequence is valid, so its own bytes are escaped and nothing is replaced.
  EXPECT_EQ(parse("kestrane://\xf0\x9f\x98\x80/").value().host, "%F0%9F%98%80");

  // An http host goes through the domain conversion, which refuses U+FFFD, so here the whole parse
  // fails.
  EXPECT_FALSE(parse("http://ha\xff.example/").has_value());

  // The truncated sequence ends before the "@", which still separates the user name from the host.
  const std::optional<Url> credentials = parse("http://u\xe2\x82@ha.example/");
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(credentials->username, "u%EF%BF%BD");

  // The escape is decoded first, so %ff meets the same refusal as the raw byte.
  EXPECT_FALSE(parse("http://ha%ff.example/").has_value());
}

// The second argument of parse_host chooses the treatment: false keeps escapes and letter case as
// they are, true decodes and interprets the host. Brackets mean an IPv6 address even with false,
// and a space is refused there too.
TEST(UrlTest, OpaqueHostsAreOnlyPercentEncoded) {
  EXPECT_EQ(parse_host("Ex%41mple", false), "Ex%41mple");
  EXPECT_EQ(parse_host("ä", false), "%C3%A4");
  EXPECT_EQ(parse_host("", false), "");
  EXPECT_EQ(parse_host("[0:0::1]", false), "[::1]");
  EXPECT_EQ(parse_host("a b", false), std::nullopt);
  // Decoding comes before the IPv4 check: "%31%32%37.1" becomes "127.1" and then 127.0.0.1.
  EXPECT_EQ(parse_host("%31%32%37.1", true), "127.0.0.1");
}

TEST(UrlTest, StrictDomainToAsciiAppliesDnsRules) {
  // One character more than the 63 that DNS allows in a label.
  const std::string long_label(64, 'a');
  // An underscore, a leading hyphen and a trailing hyphen: accepted unchanged by default, refused
  // once the strict argument is true.
  const char* const lenient_only[] = {"a_b.example", "-x.example", "x-.example"};
  for (const char* domain : lenient_only) {
    EXPECT_EQ(domain_to_ascii(domain), domain) << domain;
    EXPECT_EQ(domain_to_ascii(domain, true), std::nullopt) << domain;
  }
  EXPECT_EQ(domain_to_ascii(long_label + ".example"), long_label + ".example");
  EXPECT_EQ(domain_to_ascii(long_label + ".example", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii("Bücher.example", true), "xn--bcher-kva.example");
}

// An "xn--" label in an ASCII host is Punycode that must decode to a valid label; any other
// ASCII host is only lowercased.
TEST(UrlTest, AsciiHostsWithPunycodeLabelsAreCheckedByUts46) {
  // std::nullopt marks a host that must be refused. The prefix is recognised in any letter case
  // and in any label, as "example.Xn--a" shows.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"XN--BCHER-KVA.Example", "xn--bcher-kva.example"},
      {"xn--a", std::nullopt},  // not Punycode
      {"example.Xn--a", std::nullopt},
      {"a.b.c.xn--pokxncvks", std::nullopt},  // decodes to code points UTS #46 disallows
      {"xn--1ug.example", std::nullopt},      // a lone zero-width non-joiner
      {"xn--", std::nullopt},
      {"axn--a.example", "axn--a.example"},  // no label begins with xn--
      {"xn-a.Example", "xn-a.example"},
  };
  for (const auto& [domain, expected] : cases) {
    EXPECT_EQ(domain_to_ascii(domain), expected) << domain;
  }
  // The refusal has to reach parse as well: a host that fails the conversion leaves no URL.
  EXPECT_FALSE(parse("http://a.b.c.xn--pokxncvks/"));
}

}  // namespace
}  // namespace kestrane::url
