#pragma once

// The double's COM objects, written against the SDK's C view of its interfaces (CINTERFACE):
// each object starts with its table of methods, every method the double does not implement
// logs its slot and fails with E_NOTIMPL, and QueryInterface answers the interface chain the
// table covers.

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "double_log.h"

namespace webview2_double {

struct Object {
  const void* table;  // must come first: the object is its interface pointer
  std::atomic<ULONG> references{1};
  std::vector<IID> interfaces;
  void (*destroy)(Object*) = nullptr;
};

HRESULT STDMETHODCALLTYPE query_interface(void* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE add_ref(void* self);
ULONG STDMETHODCALLTYPE release(void* self);

template <class Table, std::size_t Slot>
HRESULT STDMETHODCALLTYPE unimplemented(void*) {
  log_line("unimplemented method " + std::to_string(Slot) + " of " + typeid(Table).name());
  return E_NOTIMPL;
}

template <std::size_t>
HRESULT STDMETHODCALLTYPE quietly_done(void*) {
  return S_OK;
}

// A table whose every method is a stub (or, for tables like the settings', one that succeeds
// silently), with IUnknown filled in; the caller sets the methods it implements.
template <class Table, bool kQuiet = false>
Table make_table() {
  Table table;
  auto* slots = reinterpret_cast<void**>(&table);
  constexpr std::size_t count = sizeof(Table) / sizeof(void*);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((slots[I] = kQuiet ? reinterpret_cast<void*>(&quietly_done<I>)
                        : reinterpret_cast<void*>(&unimplemented<Table, I>)),
     ...);
  }
  (std::make_index_sequence<count>{});
  slots[0] = reinterpret_cast<void*>(&query_interface);
  slots[1] = reinterpret_cast<void*>(&add_ref);
  slots[2] = reinterpret_cast<void*>(&release);
  return table;
}

// A new object of type T (derived from Object) with one reference, answering the IIDs.
template <class T, class Table>
T* create(const Table* table, std::vector<IID> interfaces) {
  auto object = std::make_unique<T>();
  object->table = table;
  object->interfaces = std::move(interfaces);
  // Owned by its references from here: the last release frees it.
  object->destroy = [](Object* o) { std::unique_ptr<T>(static_cast<T*>(o)).reset(); };
  return object.release();
}

template <class T>
T* self(void* p) {
  return static_cast<T*>(static_cast<Object*>(p));
}

// Copies a text into memory the caller frees with CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* out);

// Event handlers by the slot of their add_ method, each under its token.
struct Events {
  std::map<std::size_t, std::map<INT64, IUnknown*>> handlers;
  INT64 next = 0;
  ~Events();
  HRESULT add(std::size_t slot, IUnknown* handler, EventRegistrationToken* token);
  HRESULT remove(std::size_t slot, EventRegistrationToken token);
  // The handlers of an event, each held for the call.
  std::vector<IUnknown*> of(std::size_t slot) const;
};

}  // namespace webview2_double
