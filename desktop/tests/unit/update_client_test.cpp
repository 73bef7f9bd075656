/*
 * Runs UpdateClient against scripted endpoints, from the manifest request through the version
 * comparison to the download and its verification. A test first places answers in the fake
 * endpoints, then sets up a client through their factory, and compares versions, error texts and
 * the recorded requests. The fixture's signer supplies both the configured key and the manifests'
 * signatures, so verification fails only where a test changes the bytes or their meaning.
 */
#include "src/updater/update_client.h"

#include <gtest/gtest.h>

#include "tests/unit/fake_http.h"
#include "tests/unit/test_deb.h"
#include "tests/unit/test_signer.h"

namespace kestrane {
namespace {

using updater::UpdateClient;

constexpr const char* kFirst = "https://one.example/desktop/latest.json";
constexpr const char* kSecond = "https://two.example/desktop/latest.json";
constexpr const char* kPackageUrl = "https://one.example/k_0.1.3.deb";
// manifest() signs these exact bytes, so a test that wants a good download must serve this same
// string at kPackageUrl.
const std::string kPackage = testing::make_deb("0.1.3");

// A check that found the running version current.
bool no_update(const updater::CheckResult& result) {
  // A failed check carries no update either, so the result must hold a value before the inner
  // optional is found empty.
  return result && !*result;
}

class UpdateClientTest : public ::testing::Test {
 protected:
  UpdateClientTest() {
    // The members are initialised before this body runs, so the signer already has its key pair
    // here.
    config.endpoints = {kFirst, kSecond};
    config.pubkey = signer.pubkey();
  }

  // The signature is always over kPackage, which holds 0.1.3. With another version the manifest
  // serves for checks, but the package would not be the release it announces.
  std::string manifest(const std::string& version, const std::string& key = "linux-x86_64-deb") {
    return nlohmann::json{
        {"version", version},
        {"platforms",
         {{key,
           {{"url", kPackageUrl}, {"signature", signer.sign(kPackage, "version:" + version)}}}}}}
        .dump();
  }

  updater::CheckResult check(const std::string& running = "0.1.2") {
    // The set-up result is dereferenced unseen, so the configuration must be one that set_up
    // accepts. An empty endpoint list is accepted and fails later, in check().
    auto client = UpdateClient::set_up(config, target, running, endpoints.factory());
    return (*client).check();
  }
  std::string error_of(const updater::CheckResult& result) {
    const auto* error = (result ? nullptr : &result.error());
    return error ? error->text : "(no error)";
  }
  std::string version_of(const updater::CheckResult& result) {
    // The first star reaches the optional, the second the update in it. A failed check also gives
    // "(no update)", so callers that care ask for the error first.
    const auto* update = (result && *result ? &**result : nullptr);
    return update ? update->version : "(no update)";
  }

  testing::TestSigner signer;
  testing::FakeEndpoints endpoints;
  updater::UpdaterConfig config;
  // The three parts joined by hyphens are the manifest key looked for first, linux-x86_64-deb;
  // linux-x86_64 is tried after it.
  updater::Target target{"linux", "x86_64", "deb"};
};

TEST_F(UpdateClientTest, CheckAcrossEndpoints) {
  // Announced with a leading v, while the rows expect 0.1.3, so they also show that the v is
  // dropped.
  const std::string good = manifest("v0.1.3");
  const struct {
    const char* what;
    std::function<void(testing::FakeEndpoints&)> serve;
    std::string outcome;  // the version, "(no update)" or the error's text
    std::vector<std::string> asked;
  } cases[] = {
      {"first answers", [&](auto& e) { e.answer(kFirst, 200, good); }, "0.1.3", {kFirst}},
      {"204 ends the check",
       [&](auto& e) {
         // The answer "nothing new" is final, even though the second endpoint would offer an
         // update.
         e.answer(kFirst, 204, "");
         e.answer(kSecond, 200, good);
       },
       "(no update)",
       {kFirst}},
      {"500 passes on",
       [&](auto& e) {
         e.answer(kFirst, 500, "oops");
         e.answer(kSecond, 200, good);
       },
       "0.1.3",
       {kFirst, kSecond}},
      {"no manifest passes on",
       [&](auto& e) {
         // Valid JSON without the manifest's fields lets the next endpoint be asked, unlike a body
         // that is not JSON at all.
         e.answer(kFirst, 200, R"({"hello": "world"})");
         e.answer(kSecond, 200, good);
       },
       "0.1.3",
       {kFirst, kSecond}},
      {"a transport error passes on, then is forgotten",
       [&](auto& e) {
         // This error is kept in case no endpoint succeeds, and must not show once the second one
         // does.
         e.fail(kFirst, "connection refused");
         e.answer(kSecond, 200, good);
       },
       "0.1.3",
       {kFirst, kSecond}},
      {"not JSON ends the check",
       [&](auto& e) {
         // A body that cannot be parsed stops the check at once, so the good second endpoint is
         // not asked.
         e.answer(kFirst, 200, "<html>");
         e.answer(kSecond, 200, good);
       },
       "error decoding response body: ",
       {kFirst}},
      {"404 everywhere",
       [](auto&) {},
       "Could not fetch a valid release JSON from the remote",
       {kFirst, kSecond}},
      {"the last remembered error",
       [&](auto& e) {
         // Both endpoints fail in different ways, and the later error replaces the earlier one.
         e.fail(kFirst, "connection refused");
         e.answer(kSecond, 200, R"({"version": "0.1.3"})");
       },
       "the `url` field was not set on the updater response",
       {kFirst, kSecond}},
      {"a transport error remembered past a 404",
       [&](auto& e) { e.fail(kFirst, "timed out"); },
       "timed out",
       {kFirst, kSecond}},
  };
  for (const auto& c : cases) {
    // Each row gets its own endpoints, or answers and recorded URLs of earlier rows would leak
    // into it.
    testing::FakeEndpoints fresh;
    c.serve(fresh);
    auto client = UpdateClient::set_up(config, target, "0.1.2", fresh.factory());
    const auto result = (*client).check();
    const std::string outcome = !result.has_value() ? error_of(result) : version_of(result);
    // Only the beginning is compared, because the JSON parser's own message follows "error
    // decoding response body: ". Asking substr for more than there is gives the whole text.
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.what << ": " << outcome;
    EXPECT_EQ(fresh.urls_asked(), c.asked) << c.what;
  }
}

TEST_F(UpdateClientTest, OnlyAStrictlyNewerVersionIsAnUpdate) {
  const struct {
    const char* announced;
    const char* running;
    // A pre-release ranks below its release, so 0.2.0-beta.1 is no update for 0.2.0. Build
    // metadata counts too: +build.2 is newer than +build.1, although Semantic Versioning leaves it
    // out of precedence.
    bool update;
  } cases[] = {
      {"0.1.3", "0.1.2", true},        {"0.1.2", "0.1.2", false},
      {"0.1.1", "0.1.2", false},       {"0.2.0-beta.1", "0.2.0", false},
      {"0.2.0", "0.2.0-beta.1", true}, {"0.1.2+build.2", "0.1.2+build.1", true},
  };
  for (const auto& c : cases) {
    endpoints.answer(kFirst, 200, manifest(c.announced));
    const auto result = check(c.running);
    // An error looks like "no update" in this comparison, so the message adds the error's text to
    // tell them apart.
    EXPECT_EQ((result && *result), c.update)
        << c.announced << " over " << c.running << ": " << error_of(result);
  }
  // Decided before the platform entries are looked at.
  endpoints.answer(kFirst, 200, manifest("0.1.2", "windows-x86_64"));
  // The manifest has no Linux entry, yet no error comes, because 0.1.2 is not newer than itself.
  EXPECT_TRUE(no_update(check()));
  // Now the version is newer and the missing entry matters. The error lists the keys in the order
  // they were tried.
  endpoints.answer(kFirst, 200, manifest("0.1.3", "linux-x86_64-rpm"));
  EXPECT_EQ(error_of(check()),
            "the update manifest has no package for this platform (looked for "
            "`linux-x86_64-deb`, `linux-x86_64`)");
}

TEST_F(UpdateClientTest, RequestsCarryAcceptAndUserAgent) {
  endpoints.answer(kFirst, 200, manifest("0.1.3"));
  endpoints.answer(kPackageUrl, 200, kPackage);
  auto client = (*UpdateClient::set_up(config, target, "0.1.2", endpoints.factory()));
  // One star unwraps the result and the other the optional, so this line needs a successful check
  // that found an update.
  const auto update = (**client.check());
  EXPECT_EQ(update.url, kPackageUrl);
  const auto package = (*client.download(update));
  EXPECT_EQ(testing::as_text(package), kPackage);
  // ASSERT rather than EXPECT, because the lines below index the two requests.
  ASSERT_EQ(endpoints.requests.size(), 2u);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The user agent names the running version, 0.1.2, not the announced one.
  EXPECT_EQ(endpoints.requests[0].headers,
            (Headers{{"Accept", "application/json"}, {"User-Agent", "kestrane-updater/0.1.2"}}));
  EXPECT_EQ(endpoints.requests[1].headers, (Headers{{"Accept", "application/octet-stream"},
                                                    {"User-Agent", "kestrane-updater/0.1.2"}}));
}

TEST_F(UpdateClientTest, DownloadFailures) {
  endpoints.answer(kFirst, 200, manifest("0.1.3"));
  auto client = (*UpdateClient::set_up(config, target, "0.1.2", endpoints.factory()));
  const auto update = (**client.check());
  // Uses the same client and the same update each time, so only the served answer differs between
  // the calls.
  const auto error = [&] {
    const auto result = client.download(update);
    const auto* e = (result ? nullptr : &result.error());
    return e ? e->text : "(downloaded)";
  };
  // Nothing has been served at kPackageUrl yet, and the fake endpoints answer that with a 404.
  EXPECT_EQ(error(), "Download request failed with status: 404 Not Found");
  // One byte more than was signed is enough to refuse a download that otherwise succeeded.
  endpoints.answer(kPackageUrl, 200, kPackage + "!");
  EXPECT_EQ(error(),
            "signature verification failed: the package signature does not match the "
            "package");
  // The transport's own text comes through unchanged.
  endpoints.fail(kPackageUrl, "stalled");
  EXPECT_EQ(error(), "stalled");
}

TEST_F(UpdateClientTest, RequestsCarrySizeLimits) {
  endpoints.answer(kFirst, 200, manifest("0.1.3"));
  endpoints.answer(kPackageUrl, 200, kPackage);
  auto client = (*UpdateClient::set_up(config, target, "0.1.2", endpoints.factory()));
  // Only the requests matter here, not what the download gives.
  static_cast<void>(client.download((**client.check())));
  ASSERT_EQ(endpoints.requests.size(), 2u);
  // The manifest may take 1 MiB (1,048,576 bytes) and the package 512 MiB (536,870,912 bytes).
  EXPECT_EQ(endpoints.requests[0].max_body_bytes, 1u << 20);
  EXPECT_EQ(endpoints.requests[1].max_body_bytes, 512u << 20);
}

// Signed with the right key under minisign's default trusted comment, which names no version:
// only the package's own control file tells which release it is.
TEST_F(UpdateClientTest, PackageMustBeTheAnnouncedReleaseOfThisApplication) {
  using testing::control_text;
  using testing::deb_with;
  using testing::make_deb;
  const std::string ours = "kestrane-desktop";
  // The manifest speaks semantic versions and the control file Debian ones, so 0.2.0-beta.1 is
  // compared as 0.2.0~beta.1. Debian sorts a tilde before the end of the text, which keeps the
  // pre-release below 0.2.0.
  const struct {
    const char* what;
    std::string announced;
    std::string package;
    std::string error;  // "" when downloaded
  } cases[] = {
      {"the announced release", "0.1.3", make_deb("0.1.3"), ""},
      {"control.tar.xz, as dpkg-deb writes it", "0.1.3",
       deb_with({control_text(ours, "0.1.3", "amd64"), "xz"}), ""},
      {"a plain control.tar", "0.1.3", deb_with({control_text(ours, "0.1.3", "amd64"), ""}), ""},
      {"a pre-release in Debian form", "0.2.0-beta.1", make_deb("0.2.0~beta.1"), ""},
      {"an older release announced as newer", "0.1.3", make_deb("0.1.1"),
       "the package holds version 0.1.1, but the update endpoint announced 0.1.3"},
      {"a pre-release with a hyphen, which Debian ranks above its release", "0.2.0-beta.1",
       make_deb("0.2.0-beta.1"),
       "the package holds version 0.2.0-beta.1, but the update endpoint announced 0.2.0~beta.1"},
      {"another package", "0.1.3", deb_with({control_text("evil-tool", "0.1.3", "amd64")}),
       "the package is `evil-tool`, not `kestrane-desktop`"},
      {"another architecture", "0.1.3", deb_with({control_text(ours, "0.1.3", "i386")}),
       "the package is built for i386, not for this machine's amd64"},
      {"no Debian package at all", "0.1.3", "MZ, a Windows installer",
       "the package is not a Debian package: it is not an ar archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This manifest has url and signature at the top level, without platforms. The signature is
    // made over each row's own package, so it holds in every row and the package's contents
    // decide.
    endpoints.answer(kFirst, 200,
                     nlohmann::json{{"version", c.announced},
                                    {"url", kPackageUrl},
                                    {"signature", signer.sign(c.package,
                                                              "timestamp:1766000000\t"
                                                              "file:k.deb\thashed")}}
                         .dump());
    endpoints.answer(kPackageUrl, 200, c.package);
    auto client = (*UpdateClient::set_up(config, target, "0.1.2", endpoints.factory()));
    const auto update = (**client.check());
    const auto downloaded = client.download(update);
    const auto* error = (downloaded ? nullptr : &downloaded.error());
    EXPECT_EQ(error ? error->text : "", c.error);
    // The installer checks the bytes it is handed by the same rule.
    const updater::Package bytes(c.package.begin(), c.package.end());
    // Must reach the same verdict with the same text as the download did, for good and refused
    // packages alike.
    const auto again = updater::verify_update(update, bytes);
    EXPECT_EQ(again ? "" : again.error(), c.error);
  }
}

TEST_F(UpdateClientTest, UnpackagedBuildsDoNotReadThePackage) {
  // Such a build installs nothing, so nothing of the package is read beyond its signature.
  target.installer_kind = "unknown";
  // These bytes would fail the Debian checks of the test above, so the download succeeds only if
  // they are left out.
  const std::string bytes = "not a package";
  endpoints.answer(kFirst, 200,
                   nlohmann::json{{"version", "0.1.3"},
                                  {"url", kPackageUrl},
                                  {"signature", signer.sign(bytes, "version:0.1.3")}}
                       .dump());
  endpoints.answer(kPackageUrl, 200, bytes);
  auto client = (*UpdateClient::set_up(config, target, "0.1.2", endpoints.factory()));
  const auto downloaded = client.download((**client.check()));
  EXPECT_TRUE(downloaded.has_value());
}

// A plain http endpoint is refused when the client is set up, before a request can be made. A list
// without endpoints gets through set-up, and the check reports it.
TEST_F(UpdateClientTest, SetUpRefusesInsecureEndpointsAndChecksNeedOne) {
  config.endpoints = {"http://one.example/desktop/latest.json"};
  const auto refused = UpdateClient::set_up(config, target, "0.1.2", endpoints.factory());
  EXPECT_EQ(refused.error().text,
            "The configured updater endpoint must use a secure protocol like `https`.");
  config.endpoints.clear();
  EXPECT_EQ(error_of(check()), "Updater does not have any endpoints set.");
}

}  // namespace
}  // namespace kestrane
