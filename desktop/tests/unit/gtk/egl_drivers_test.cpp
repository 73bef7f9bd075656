#include "shell/gtk/egl_drivers.h"

#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

namespace kestrane::shell::gtk {
namespace {

TEST(EglDriversTest, PagesPaintWithoutGlOnlyWhenBothAcceleratedPathsAreOff) {
  const struct {
    const char* compositing;
    const char* dmabuf;
    bool without_gl;
  } cases[] = {
      {"1", "1", true},      {"yes", "1", true},    {"0", "1", false}, {"1", "0", false},
      {nullptr, "1", false}, {"1", nullptr, false}, {"", "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pages_paint_without_gl(c.compositing, c.dmabuf), c.without_gl)
        << (c.compositing ? c.compositing : "unset") << ", " << (c.dmabuf ? c.dmabuf : "unset");
  }
}

// The whole test program stays without EGL drivers afterwards; no other test here uses EGL.
TEST(EglDriversTest, ThisProcessFindsNoDisplayWhileTheUsersDriverListIsKeptForChildren) {
  g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/etc/users-choice.json", TRUE);
  leave_this_process_without_egl_drivers();
  EXPECT_STREQ(g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), "/etc/users-choice.json");
  g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");

  void* egl = dlopen("libEGL.so.1", RTLD_NOW);
  ASSERT_NE(egl, nullptr) << "the vendor-neutral EGL library is installed with WebKit";
  using GetDisplay = void* (*)(void*);
  auto get_display = reinterpret_cast<GetDisplay>(dlsym(egl, "eglGetDisplay"));
  ASSERT_NE(get_display, nullptr);
  // With a driver, the default display exists (it connects only when initialised).
  EXPECT_EQ(get_display(nullptr), nullptr);
}

}  // namespace
}  // namespace kestrane::shell::gtk
