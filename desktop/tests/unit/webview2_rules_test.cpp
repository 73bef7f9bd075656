/*
 * Checks the rules behind the WebView2 window with plain strings, so no browser control is
 * created. The rules cover which addresses a frame may load, which page messages count as calls or
 * drags, and how a call is answered. They also cover which URLs map to a local page, the headers
 * sent with it, the page colour taken from a script result, and the text shown when starting
 * fails. Most tests run a table of inputs through one function and print the failing input;
 * refused input gives false or an empty optional.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/win32/webview2/frame_rules.h"
#include "shell/win32/webview2/page_colour.h"
#include "shell/win32/webview2/page_request.h"
#include "shell/win32/webview2/runtime_missing.h"
#include "shell/win32/webview2/start_failure_text.h"
#include "shell/win32/webview2/web_message.h"

namespace kestrane::shell::win32::webview2 {
namespace {

TEST(WebView2FrameRulesTest, FramesLoadWebPagesButNeverTheApplicationsOwn) {
  // Schemes are compared without regard to case, for the allowed "HTTP:" as for the refused
  // "KESTRANE:". Text without a valid scheme is refused too, which covers the empty string and
  // "1http:", as a scheme cannot begin with a digit.
  const struct {
    const char* url;
    bool loads;
  } cases[] = {
      {"https://camera.example/stream", true},
      {"HTTP://192.168.1.20:8123/x", true},
      {"about:blank", true},
      {"data:text/html,<p>x", true},
      {"blob:https://camera.example/1", true},
      {"kestrane://kestrane.invalid/settings.html", false},
      {"KESTRANE://kestrane.invalid/setup.html", false},
      {"mailto:someone@example.org", false},
      {"tel:+331234", false},
      {"file:///C:/windows/win.ini", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"no scheme here", false},
      {"1http://x/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_may_load(c.url), c.loads) << c.url;
  }
}

TEST(WebView2MessageTest, ReadsCallsAndDragPresses) {
  const auto call = parse_web_message(
      R"({"kind":"invoke","id":7,"command":"set_window","args":{"size":"wide"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, WebMessage::Kind::invoke);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->call.command, "set_window");
  EXPECT_EQ(call->call.args, nlohmann::json({{"size", "wide"}}));

  // Arguments may be left out; the call then carries a JSON null, not an empty object, so the two
  // remain distinguishable.
  const auto without_args = parse_web_message(R"({"kind":"invoke","id":1,"command":"x"})");
  ASSERT_TRUE(without_args);
  EXPECT_TRUE(without_args->call.args.is_null());

  const auto drag = parse_web_message(R"({"kind":"drag"})");
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->kind, WebMessage::Kind::drag);
}

TEST(WebView2MessageTest, RefusesWhatIsNoCallOrDrag) {
  // Forty nested arrays are well-formed JSON, so the message holding them is refused for its depth
  // alone.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // The id must be a non-negative whole number that a JavaScript number holds exactly.
  // 9007199254740992 is 2^53, one past the largest safe integer, and is refused like "1", -1 and
  // 1.5. A drag inside an array or text after the closing brace voids the message as well.
  const std::string cases[] = {
      "",
      "null",
      R"("text")",
      R"([{"kind":"drag"}])",
      R"({"command":"get_server","id":1})",
      R"({"kind":"other","id":1,"command":"get_server"})",
      R"({"kind":"invoke","command":"get_server"})",
      R"({"kind":"invoke","id":"1","command":"get_server"})",
      R"({"kind":"invoke","id":-1,"command":"get_server"})",
      R"({"kind":"invoke","id":1.5,"command":"get_server"})",
      R"({"kind":"invoke","id":9007199254740992,"command":"get_server"})",
      R"({"kind":"invoke","id":1,"command":7})",
      R"({"kind":"invoke","id":1,"command":"x","args":)" + deep + "}",
      R"({"kind":"invoke","id":1,"command":"x"} trailing)",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_web_message(text)) << text;
  }
}

// The replies are compared as text, so key order and the absence of spaces count. "error" comes
// after "id" and "ok", which is not the sorted order a default nlohmann::json object would give.
TEST(WebView2MessageTest, RepliesCarryTheCallsIdAndTheResultOrError) {
  EXPECT_EQ(reply_message(3, CommandReply::resolve("http://h:1")),
            R"({"id":3,"ok":true,"value":"http://h:1"})");
  EXPECT_EQ(reply_message(4, CommandReply::reject("unreachable")),
            R"({"id":4,"ok":false,"error":"unreachable"})");
  // A null result still writes its "value" key, so a successful reply has the same shape whatever
  // the command returned.
  EXPECT_EQ(reply_message(5, CommandReply::resolve(nullptr)), R"({"id":5,"ok":true,"value":null})");
}

TEST(WebView2PageRequestTest, TheKeyIsThePathUnderTheLocalOriginOnly) {
  const struct {
    const char* url;
    // The path without query and fragment, its escapes left undecoded; std::nullopt when the URL
    // is not under the local origin. The host must be followed directly by "/", which rules out a
    // port, a longer host name and a URL that ends at the host.
    std::optional<std::string> key;
  } cases[] = {
      {"kestrane://kestrane.invalid/setup.html", "/setup.html"},
      {"kestrane://kestrane.invalid/setup.html?lang=pt#top", "/setup.html"},
      {"kestrane://kestrane.invalid/a%20b.css", "/a%20b.css"},
      {"kestrane://kestrane.invalid/", "/"},
      {"kestrane://kestrane.invalid", std::nullopt},
      {"kestrane://kestrane.invalid.example.org/setup.html", std::nullopt},
      {"kestrane://kestrane.invalid:8080/setup.html", std::nullopt},
      {"kestrane://bridge.kestrane.invalid/invoke", std::nullopt},
      {"https://kestrane.invalid/setup.html", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_page_key(c.url), c.key) << c.url;
  }
}

TEST(WebView2PageRequestTest, AnswersAreTypedNeverFramedByOthersAndNeverCached) {
  // Header lines are joined by CRLF, with none after the last one.
  EXPECT_EQ(page_response_headers("text/css"),
            "Content-Type: text/css\r\nX-Frame-Options: SAMEORIGIN\r\nCache-Control: no-store");
}

TEST(WebView2PageColourTest, TakesOnlyAnOpaqueComputedColour) {
  // The input is a script result in JSON form, so a colour arrives as a quoted string and the bare
  // rgb(1, 2, 3) is refused. The raw strings use the delimiter j because the text itself contains
  // )", which would end a plain raw string early.
  const struct {
    const char* result;
    // Alpha is 255 whenever a colour is returned. Any transparency gives std::nullopt, as do a
    // channel above 255, a missing channel and a trailing space.
    std::optional<Colour> colour;
  } cases[] = {
      {R"j("rgb(30, 30, 30)")j", Colour{30, 30, 30, 255}},
      {R"j("rgb(43,63,107)")j", Colour{43, 63, 107, 255}},
      {R"j("rgba(0, 0, 0, 0)")j", std::nullopt},
      {R"j("rgba(10, 20, 30, 0.5)")j", std::nullopt},
      {R"j("rgb(256, 0, 0)")j", std::nullopt},
      {R"j("rgb(1, 2)")j", std::nullopt},
      {R"j("rgb(1, 2, 3) ")j", std::nullopt},
      {R"j("")j", std::nullopt},
      {"null", std::nullopt},
      {"rgb(1, 2, 3)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opaque_page_colour(c.result), c.colour) << c.result;
  }
}

TEST(WebView2StartFailureTest, TheBoxSaysWhereToGetAMissingRuntime) {
  // The missing runtime is passed as a reason like any other, but its text also gains the download
  // page.
  const std::string missing = start_failure_box_text(kRuntimeMissing);
  EXPECT_TRUE(missing.starts_with(
      "Kestrane Desktop could not start: the Microsoft Edge WebView2 Runtime is not installed"));
  EXPECT_NE(missing.find(kRuntimeDownloadPage), std::string::npos);

  // Any other reason simply follows the fixed opening, with nothing added after it.
  EXPECT_EQ(start_failure_box_text("the tray image could not be decoded"),
            "Kestrane Desktop could not start: the tray image could not be decoded");
}

}  // namespace
}  // namespace kestrane::shell::win32::webview2
