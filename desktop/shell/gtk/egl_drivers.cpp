#include "shell/gtk/egl_drivers.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstring>
#include <optional>
#include <string>

namespace kestrane::shell::gtk {
namespace {

constexpr char kDriverListVariable[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
// EGL_EXTENSIONS, asked of EGL_NO_DISPLAY: the client extensions, which every driver adds to.
constexpr int kClientExtensions = 0x3055;
using QueryString = const char* (*)(void*, int);

bool set_and_not_zero(const char* value) {
  return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

bool pages_paint_without_gl(const char* disable_compositing, const char* disable_dmabuf) {
  return set_and_not_zero(disable_compositing) && set_and_not_zero(disable_dmabuf);
}

void leave_this_process_without_egl_drivers() {
  // The vendor-neutral EGL library reads its list of drivers once, at its first use, and stays
  // loaded: the handle is never closed, so WebKit's later opening finds the same, empty list.
  // Without that library (another EGL) nothing changes.
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl)
    return;
  auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
  if (!query)
    return;
  std::optional<std::string> users_list;
  if (const char* value = g_getenv(kDriverListVariable))
    users_list = value;
  g_setenv(kDriverListVariable, "/dev/null", TRUE);
  query(nullptr, kClientExtensions);
  // Restored before any child starts: the web processes and the programs the app opens get the
  // drivers the user has.
  if (users_list)
    g_setenv(kDriverListVariable, users_list->c_str(), TRUE);
  else
    g_unsetenv(kDriverListVariable);
}

}  // namespace kestrane::shell::gtk
