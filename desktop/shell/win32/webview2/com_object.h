#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "shell/win32/webview2/webview2_api.h"

namespace kestrane::shell::win32::webview2 {

// The reference count and QueryInterface of a COM object of ours that implements one interface.
// The last Release destroys it.
template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out)
      return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0)
      std::unique_ptr<Derived>(static_cast<Derived*>(this)).reset();
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// A new COM object, owned by the returned pointer (its count starts at one).
template <class T, class... Args>
ComPtr<T> make_com(Args&&... args) {
  ComPtr<T> object;
  object.Attach(std::make_unique<T>(std::forward<Args>(args)...).release());
  return object;
}

// A completion or event handler whose Invoke runs a function.
template <class Interface, class... Args>
class Callback final : public ComObject<Callback<Interface, Args...>, Interface> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  std::function<HRESULT(Args...)> invoke_;
};

namespace detail {
template <class Interface, class Method>
struct CallbackFor;
template <class Interface, class Owner, class... Args>
struct CallbackFor<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> {
  using type = Callback<Interface, Args...>;
};
}  // namespace detail

// A handler of the interface, e.g. callback<ICoreWebView2NavigationStartingEventHandler>(f),
// whose Invoke takes the arguments the interface's Invoke does.
template <class Interface, class F>
ComPtr<Interface> callback(F&& invoke) {
  using Handler = typename detail::CallbackFor<Interface, decltype(&Interface::Invoke)>::type;
  ComPtr<Handler> handler = make_com<Handler>(std::forward<F>(invoke));
  return ComPtr<Interface>(handler.Get());
}

}  // namespace kestrane::shell::win32::webview2
