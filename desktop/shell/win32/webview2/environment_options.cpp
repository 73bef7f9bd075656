/*
 * Builds the options object that the web view reads while its environment is being created. The
 * web view calls the getters through COM; each text goes out as a fresh CoTaskMemAlloc copy, and
 * the registrations go out as an allocated array of counted pointers. The put_ and Set methods
 * accept a value and drop it, so what the getters answer is fixed at construction.
 * EnvironmentOptions counts its own references because it implements two interfaces, while
 * SchemeRegistration has one and takes its counting from ComObject.
 */
#include "shell/win32/webview2/environment_options.h"
#include "shell/utf16.h"

#include <string>
#include <vector>

#include "shell/local_origin.h"
#include "shell/win32/webview2/co_task_string.h"
#include "shell/win32/webview2/com_object.h"

namespace kestrane::shell::win32::webview2 {
namespace {

// The web view frees what a getter hands out with CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out)
    return E_POINTER;
  // The size counts the terminating null: a text of 3 characters takes (3 + 1) * 2 = 8 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out)
    return E_OUTOFMEMORY;
  // Copies one element past size() so that the null which c_str() guarantees goes along.
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// Describes one custom scheme to the web view: secure, with a host part in its addresses, and with
// an empty list of allowed origins.
class SchemeRegistration final
    : public ComObject<SchemeRegistration, ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return copy_out(scheme_, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  // No other origin may send requests to the scheme.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* authority) override {
    *authority = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  std::wstring scheme_;
};

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  // The single registration is made here and held for the object's lifetime, so
  // GetCustomSchemeRegistrations can hand it out on repeated calls.
  EnvironmentOptions() { schemes_.push_back(make_com<SchemeRegistration>(to_utf16(kLocalScheme))); }
  virtual ~EnvironmentOptions() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    // IUnknown is answered through the first base whichever interface the caller starts from. COM
    // compares objects by that pointer, so two different answers would make one object look like
    // two.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (iid == __uuidof(ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries a reference of its own, which the caller releases.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented value is kept in a local because the member is gone once the object has been
    // destroyed.
    const ULONG left = --references_;
    if (left == 0)
      std::unique_ptr<EnvironmentOptions>(this).reset();
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    // An empty text still goes out as an allocated, null-terminated string, so the caller has
    // something to free.
    return copy_out(L"", value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    // The runtime must offer what the SDK the program was built with describes.
    return copy_out(to_utf16(KESTRANE_WEBVIEW2_TARGET_RUNTIME), value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    // The array is allocated with CoTaskMemAlloc because the caller frees it. On failure the
    // function returns before either output is written.
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * schemes_.size()));
    if (!list)
      return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].Get();
      // The caller releases each entry as well as freeing the array; without this extra count that
      // release would use up the reference schemes_ holds.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  // Starts at one because make_com attaches the new object without another AddRef.
  std::atomic<ULONG> references_{1};
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  return make_com<EnvironmentOptions>();
}

}  // namespace kestrane::shell::win32::webview2
