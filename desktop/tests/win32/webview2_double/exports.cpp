// The loader's functions, as the program calls them from WebView2Loader.dll.

#include <windows.h>

#include <WebView2.h>

#include "com_table.h"
#include "double_log.h"
#include "objects.h"
#include "ui_queue.h"

namespace webview2_double {
namespace {

// Writes what the host passed at start-up, so that a test can check its custom schemes from the
// log. Each early return still logs one line.
void log_options(ICoreWebView2EnvironmentOptions* options) {
  if (!options) {
    log_line("options none");
    return;
  }
  ICoreWebView2EnvironmentOptions4* options4 = nullptr;
  // Schemes exist only on the fourth options interface. The query adds a reference, which is
  // released at the end.
  if (FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4,
                                             reinterpret_cast<void**>(&options4)))) {
    log_line("options without custom schemes");
    return;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
  // The array, each scheme in it, and each scheme's name and origins belong to this function once
  // returned, so all are released or freed below.
  options4->lpVtbl->GetCustomSchemeRegistrations(options4, &count, &schemes);
  for (UINT32 i = 0; i < count; ++i) {
    ICoreWebView2CustomSchemeRegistration* scheme = schemes[i];
    LPWSTR name = nullptr;
    BOOL secure = FALSE, authority = FALSE;
    UINT32 origins = 0;
    LPWSTR* allowed = nullptr;
    scheme->lpVtbl->get_SchemeName(scheme, &name);
    scheme->lpVtbl->get_TreatAsSecure(scheme, &secure);
    scheme->lpVtbl->get_HasAuthorityComponent(scheme, &authority);
    scheme->lpVtbl->GetAllowedOrigins(scheme, &origins, &allowed);
    // Only the number of allowed origins is logged, not their text.
    log_line("custom-scheme " + narrow(name) + " secure=" + (secure ? "1" : "0") + " authority=" +
             (authority ? "1" : "0") + " allowed-origins=" + std::to_string(origins));
    CoTaskMemFree(name);
    for (UINT32 j = 0; j < origins; ++j)
      CoTaskMemFree(allowed[j]);
    CoTaskMemFree(allowed);
    scheme->lpVtbl->Release(scheme);
  }
  CoTaskMemFree(schemes);
  options4->lpVtbl->Release(options4);
}

}  // namespace
}  // namespace webview2_double

using namespace webview2_double;

// Returns at once and delivers the environment later through the completion handler. The browser
// folder is ignored, as the double has no browser to look for.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  static_cast<void>(browser_folder);
  if (!done)
    return E_POINTER;
  start_ui_queue();
  // The static's initializer runs once per process, so a second environment does not start a
  // second command reader.
  static const bool reading = [] {
    start_command_reader(run_command);
    return true;
  }();
  static_cast<void>(reading);
  log_line("CreateCoreWebView2EnvironmentWithOptions user-data=" + narrow(user_data_folder));
  log_options(options);
  // The handler must outlive this call until the posted task has invoked and released it.
  done->lpVtbl->AddRef(done);
  post([done] {
    ICoreWebView2Environment* environment = new_environment();
    done->lpVtbl->Invoke(done, S_OK, environment);
    // Drops the creation reference; a host that wants the environment must have added its own
    // inside Invoke.
    environment->lpVtbl->Release(environment);
    done->lpVtbl->Release(done);
  });
  return S_OK;
}

// Shares the path above, so it logs no user data folder and "options none".
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, done);
}

// Gives the same text as the environment object's version, whatever folder is asked about.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return copy_out(L"131.0.2903.40 (double)", version);
}

// Every pair of versions compares as equal.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CompareBrowserVersions(PCWSTR, PCWSTR, int* result) {
  *result = 0;
  return S_OK;
}

// A test program of ours hands the double's "host ..." commands to itself through this.
extern "C" __declspec(dllexport) void KestraneWebView2DoubleHostCommands(HostCommands handler) {
  // The handler stays in force until another call replaces it; null turns host commands off.
  set_host_commands(handler);
}
