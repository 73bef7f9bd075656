#include <gtk/gtk.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "shell/diagnostics.h"
#include "shell/gtk/egl_drivers.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/restart.h"
#include "shell/platform.h"
#include "shell/start_error.h"

namespace kestrane::shell {
namespace gtk {
namespace {

void report_start_failure(const std::string& text) {
  report_line(kStartFailurePrefix + text);
}

// Says which display failed and what the app needs instead.
std::string no_display_text(const char* display) {
  const std::string what = display && *display
                               ? std::string("cannot open the X11 display ") + display
                               : std::string("no X11 display (DISPLAY is not set)");
  return what + "; an X11 display is needed (under Wayland, XWayland provides one)";
}

class GtkPlatform final : public Platform {
 public:
  int run(const AppConfig& config, AppHooks hooks) override {
    // Placing the panel and grabbing the shortcut need X11; Wayland sessions run the app
    // through XWayland.
    gdk_set_allowed_backends("x11");
    // WebKit's memory-pressure monitor wakes the process every second; an app that waits in the
    // tray all day must cost little while it waits. The panel's pages are small and mostly
    // still: painting them without accelerated compositing keeps the web process far smaller
    // and paints the first frame sooner. The app's own windows then draw nothing with GL, so
    // neither GTK (which reads this before it opens the display) nor WebKit's buffer sharing
    // between its processes needs it. Values the user set are kept.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
    if (pages_paint_without_gl(g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE"),
                               g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")))
      leave_this_process_without_egl_drivers();
    if (!gtk_init_check(nullptr, nullptr)) {
      report_start_failure(no_display_text(std::getenv("DISPLAY")));
      return kStartFailureStatus;
    }
    hooks_ = std::move(hooks);
    config_ = config;
    application_.reset(gtk_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);

    // Arguments are ignored: only the program name reaches the application, so a second launch
    // with any arguments just activates the running instance.
    char program[] = "kestrane-desktop";
    char* argv[] = {program, nullptr};
    // Where the program was started from, read before an update can replace the file there.
    const std::string program_path = own_program_path();
    const int status = g_application_run(G_APPLICATION(application_.get()), 1, argv);
    if (failed_)
      return kStartFailureStatus;
    if (shell_ && shell_->restart_requested())
      restart_from(program_path);
    if (shell_)
      return shell_->exit_status();
    return status;
  }

 private:
  static void on_activate(GApplication*, gpointer self) {
    static_cast<GtkPlatform*>(self)->activate();
  }

  void activate() {
    if (shell_) {
      if (hooks_.second_launch)
        hooks_.second_launch(*shell_);
      return;
    }
    try {
      shell_ = std::make_unique<GtkShell>(application_.get(), config_);
      if (hooks_.manage)
        hooks_.manage(shell_->states());
      if (hooks_.commands)
        shell_->set_commands(hooks_.commands(*shell_));
      // The application lives in the tray: it keeps running while every window is hidden.
      g_application_hold(G_APPLICATION(application_.get()));
      if (hooks_.setup)
        hooks_.setup(*shell_);
    } catch (const std::exception& error) {
      fail(error.what());
    }
  }

  void fail(const std::string& text) {
    report_start_failure(text);
    failed_ = true;
    g_application_quit(G_APPLICATION(application_.get()));
  }

  AppHooks hooks_;
  AppConfig config_;
  GObjectPtr<GtkApplication> application_;
  std::unique_ptr<GtkShell> shell_;
  bool failed_ = false;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Platform> make_platform() {
  return std::make_unique<gtk::GtkPlatform>();
}

}  // namespace kestrane::shell
