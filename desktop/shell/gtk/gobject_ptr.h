#pragma once

#include <glib-object.h>

#include <memory>

namespace kestrane::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object)
      g_object_unref(object);
  }
};

// Owns one reference of a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Owns one reference of a boxed or plain GLib value, released with the given function.
template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* value) const {
    if (value)
      Release(value);
  }
};
template <class T, void (*Release)(T*)>
using GlibPtr = std::unique_ptr<T, Releaser<T, Release>>;

// Refers to a GObject without keeping it alive; get() is empty once the object is gone.
template <class T>
class GObjectWeakRef {
 public:
  GObjectWeakRef() { g_weak_ref_init(&ref_, nullptr); }
  ~GObjectWeakRef() { g_weak_ref_clear(&ref_); }
  GObjectWeakRef(const GObjectWeakRef&) = delete;
  GObjectWeakRef& operator=(const GObjectWeakRef&) = delete;

  void set(T* object) { g_weak_ref_set(&ref_, object); }
  GObjectPtr<T> get() { return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&ref_))); }

 private:
  GWeakRef ref_;
};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace kestrane::shell::gtk
