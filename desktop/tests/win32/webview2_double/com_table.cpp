/*
 * Implements the shared base of the double's COM objects: reference counting, interface lookup,
 * text results and event registration. Objects free themselves through their destroy function when
 * the last reference goes, and an event list holds a reference to each handler until it is removed
 * or the list dies.
 */
#include "com_table.h"

#include <algorithm>

namespace webview2_double {

HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID iid, void** out) {
  auto* object = static_cast<Object*>(self);
  if (!out)
    return E_POINTER;
  // Every supported interface shares one pointer, so success returns self with a new reference.
  if (IsEqualIID(iid, IID_IUnknown) ||
      std::ranges::any_of(object->interfaces, [&](const IID& i) { return IsEqualIID(i, iid); })) {
    *out = self;
    add_ref(self);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE add_ref(void* self) {
  return ++static_cast<Object*>(self)->references;
}

ULONG STDMETHODCALLTYPE release(void* self) {
  auto* object = static_cast<Object*>(self);
  // The count is kept in a local because the object may be gone after destroy.
  const ULONG left = --object->references;
  if (left == 0)
    object->destroy(object);
  return left;
}

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out)
    return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // The extra character copies the terminating null.
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

Events::~Events() {
  for (auto& [slot, list] : handlers) {
    for (auto& [token, handler] : list)
      handler->lpVtbl->Release(handler);
  }
}

// Tokens start at 1 and are never reused, even across events.
HRESULT Events::add(std::size_t slot, IUnknown* handler, EventRegistrationToken* token) {
  if (!handler || !token)
    return E_POINTER;
  handler->lpVtbl->AddRef(handler);
  token->value = ++next;
  handlers[slot][token->value] = handler;
  return S_OK;
}

// An unknown token also succeeds and changes nothing.
HRESULT Events::remove(std::size_t slot, EventRegistrationToken token) {
  auto& list = handlers[slot];
  const auto found = list.find(token.value);
  if (found != list.end()) {
    found->second->lpVtbl->Release(found->second);
    list.erase(found);
  }
  return S_OK;
}

// The references let a handler remove itself during its own call; the caller must release each
// one.
std::vector<IUnknown*> Events::of(std::size_t slot) const {
  std::vector<IUnknown*> out;
  if (const auto list = handlers.find(slot); list != handlers.end()) {
    for (const auto& [token, handler] : list->second) {
      handler->lpVtbl->AddRef(handler);
      out.push_back(handler);
    }
  }
  return out;
}

}  // namespace webview2_double
