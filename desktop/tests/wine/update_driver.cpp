// The installed program of the update tests under Wine: the real update client of the Windows
// build around a stand-in for the app. Beside it, "version.txt" holds its version and
// "update.json" its build settings ("endpoint", "pubkey", "ca": the PEM of the test CA). It
// appends what happens to the file named by KESTRANE_STANDIN_LOG: "started <version>", then
// the update service's log line of a failure, or "installer started" before it ends with status
// 0 as the app does; when there is no update it runs on until it is ended.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/utf16.h"
#include "src/updater/installer.h"
#include "src/updater/update_client.h"

namespace {

std::filesystem::path own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return std::filesystem::path(path).parent_path();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void log(const std::string& line) {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"KESTRANE_STANDIN_LOG", path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return;
  path.resize(length);
  std::ofstream(std::filesystem::path(path), std::ios::app) << line << "\n";
}

}  // namespace

int main() {
  using namespace kestrane::updater;
  const auto folder = own_folder();
  std::string version = read_text(folder / "version.txt");
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
    version.pop_back();
  log("started " + version);
  const auto settings = nlohmann::json::parse(read_text(folder / "update.json"));

  UpdaterConfig config;
  config.endpoints = {settings.at("endpoint").get<std::string>()};
  config.pubkey = settings.at("pubkey").get<std::string>();
  config.extra_ca_pem = settings.at("ca").get<std::string>();
  remove_installer_leftovers();
  const HttpFactory http = [](const UpdaterConfig& c) {
    return make_http_client({false, false, false, c.extra_ca_pem}, c.limits);
  };
  auto set_up = UpdateClient::set_up(config, {std::string(operating_system()), "x86_64", "nsis"},
                                     version, http);
  if (!set_up) {
    log("[kestrane] update check failed: " + set_up.error().text);
    return 1;
  }
  auto& client = *set_up;
  const auto checked = client.check();
  if (!checked) {
    log("[kestrane] update check failed: " + checked.error().text);
    return 1;
  }
  if (!checked->has_value()) {
    log("current");
    ::Sleep(INFINITE);
  }
  const UpdateDescriptor& update = **checked;
  const auto downloaded = client.download(update);
  if (!downloaded) {
    log("[kestrane] update download failed: " + downloaded.error().text);
    return 1;
  }
  log("[kestrane] update " + update.version + " downloaded");
  if (const auto installed = install_package(update, *downloaded); !installed) {
    log("[kestrane] update install failed: " + installed.error());
    return 1;
  }
  log("installer started");
  return 0;
}
