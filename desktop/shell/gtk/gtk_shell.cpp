/*
 * Builds one web context and one content manager that the windows share, and keeps the windows in
 * a map by label. A window's entry can outlast its GTK window until forget_window() runs from the
 * main loop, so lookups also check gtk_window(). Deferred work and timers are heap-allocated
 * callables handed to GLib sources, each with a function that frees them. Exiting goes the same
 * way: the status is stored first, and the application quits from the main loop.
 */
#include "shell/gtk/gtk_shell.h"

#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>

#include "shell/gtk/control_font.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/memory_release.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/web_context.h"
#include "shell/local_origin.h"
#include "shell/support/access_documents.h"
#include "shell/support/bridge_script.h"
#include "shell/support/data_dir.h"
#include "shell/support/language_tags.h"

namespace kestrane::shell::gtk {
namespace {

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when it drops the source, whether or not the work ran, so the callable is freed
// on either path.
void free_work(gpointer data) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
}

// Our web process extension: next to the program in the build tree, in the program's library
// folder once installed.
std::optional<std::filesystem::path> web_process_extension_dir() {
  const std::filesystem::path program_dir = running_executable().parent_path();
  for (const auto& dir : {program_dir / "web-process",
                          program_dir / ".." / "lib" / "kestrane-desktop" / "web-process"}) {
    // With an error_code, a folder that is absent or cannot be read counts as no match instead of
    // throwing out of the constructor.
    std::error_code error;
    if (std::filesystem::is_directory(dir, error))
      return dir.lexically_normal();
  }
  return std::nullopt;
}

// What a timer's source carries. The id lets run_timer() find the timer's own entry in timers_.
struct TimerWork {
  GtkShell* shell;
  TimerId id;
  std::function<void()> work;
};

void free_timer(gpointer data) {
  std::unique_ptr<TimerWork> owned(static_cast<TimerWork*>(data));
}

void on_network_changed(GNetworkMonitor*, gboolean, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

// On X11 GDK follows the owner of the _NET_WM_CM_S<n> selection of the screen.
void on_composited_changed(GdkScreen* screen, gpointer data) {
  (*static_cast<std::function<void(bool)>*>(data))(gdk_screen_is_composited(screen) != FALSE);
}

// The right and bottom edges are outside, so a point where two monitors meet belongs to one of
// them: with x 0 and width 1920, 1919 is inside and 1920 is the neighbour's.
bool contains(const GdkRectangle& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

}  // namespace

GtkShell::GtkShell(GtkApplication* application, const AppConfig& config)
    : application_(application),
      context_(new_web_context(config.identifier)),
      content_(webkit_user_content_manager_new()),
      access_(load_access_control(permissions_json(), capability_json())),
      settings_(app_data_dir(config.identifier)),
      login_item_(autostart_entry_path(config.identifier), running_executable()),
      tray_(application) {
  register_page_scheme(context_.get(), *this);
  // The extension reports which process shows each page, so hidden pages can be paused; it
  // checks that its parent is this program.
  if (const auto dir = web_process_extension_dir()) {
    // WebKit uses the folder and the user data when it launches a web process, so both are set
    // here, before create_window() can make the first view. The number passed is this program's
    // process id, which the extension compares with its parent.
    webkit_web_context_set_web_extensions_directory(context_.get(), dir->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_.get(), g_variant_new_uint32(static_cast<guint32>(getpid())));
  }
  // One page at a time, no back-forward navigation: the smallest caches are enough.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages choose their texts by navigator.language: it follows the user's languages.
  const auto tags = language_tags(preferred_languages());
  // The array borrows its strings from tags, which must live until the call below has returned;
  // the null marks its end.
  std::vector<const gchar*> languages;
  for (const auto& tag : tags)
    languages.push_back(tag.c_str());
  languages.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context_.get(), languages.data());
  // Only pages of the local origin get the bridge object; remote pages never see it.
  const std::string pages = local_origin() + "/*";
  const gchar* const allow[] = {pages.c_str(), nullptr};
  const std::string script(bridge_script());
  GlibPtr<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content_.get(), user_script.get());
  if (const auto sheet = desktop_control_font_style_sheet()) {
    // The two null lists mean no page is left out, and the sheet goes into every frame, unlike the
    // script above, which is held to top frames of the local origin.
    GlibPtr<WebKitUserStyleSheet, webkit_user_style_sheet_unref> style(
        webkit_user_style_sheet_new(sheet->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(content_.get(), style.get());
  }
}

// The way back from a view to its label, by comparing pointers across the windows. A view that
// belongs to none of them, or whose window is already gone, gives nullopt.
std::optional<std::string> GtkShell::label_of(WebKitWebView* web_view) const {
  for (const auto& [label, window] : windows_) {
    if (window->gtk_window() && window->web_view() == web_view)
      return label;
  }
  return std::nullopt;
}

void GtkShell::reply_sent(WebKitWebView* web_view) {
  for (const auto& [label, window] : windows_) {
    if (window->gtk_window() && window->web_view() == web_view)
      window->reply_sent();
  }
}

void GtkShell::start_dragging(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->gtk_window())
    return;
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer =
      display ? gdk_seat_get_pointer(gdk_display_get_default_seat(display)) : nullptr;
  if (!pointer)
    return;
  gint x = 0;
  gint y = 0;
  // The caller names only a window, so the drag starts from where the pointer is at this moment,
  // in root window coordinates.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  it->second->begin_move_drag(x, y);
}

Window* GtkShell::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->gtk_window())
    return nullptr;
  return it->second.get();
}

Window* GtkShell::create_window(WindowOptions options) {
  // The options are moved into the window below, so the label is copied first for the callbacks
  // and the map key.
  const std::string label = options.label;
  auto window = std::make_unique<GtkWebWindow>(
      context_.get(), content_.get(), std::move(options),
      [this, label](pid_t process) { return shown_elsewhere(label, process); });
  GtkWebWindow* raw = window.get();
  raw->set_hidden_callback([raw] {
    release_memory_of_hidden_page(raw->web_view(), raw->running_web_process().has_value());
  });
  // Forgetting the window deletes the GtkWebWindow, which must not happen while its own callback
  // is still running; the main loop does it afterwards.
  raw->set_destroyed_callback(
      [this, label, raw] { run_on_main([this, label, raw] { forget_window(label, raw); }); });
  gtk_application_add_window(application_, raw->gtk_window());
  windows_[label] = std::move(window);
  return raw;
}

bool GtkShell::shown_elsewhere(std::string_view label, pid_t process) const {
  for (const auto& [other, window] : windows_) {
    // A window whose visibility is unknown counts as hidden. The window asking is skipped by its
    // label, so its own page does not count as another user of the process.
    if (other != label && window->gtk_window() && window->is_visible().value_or(false) &&
        window->running_web_process() == process)
      return true;
  }
  return false;
}

// By the time this runs from the main loop, a new window may have taken the label. Comparing the
// pointer keeps the old window's removal from erasing the new one.
void GtkShell::forget_window(const std::string& label, const GtkWebWindow* window) {
  const auto it = windows_.find(label);
  if (it != windows_.end() && it->second.get() == window)
    windows_.erase(it);
}

std::optional<Monitor> GtkShell::monitor_at(std::int32_t x, std::int32_t y) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return std::nullopt;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK reports monitor geometry in logical pixels; the point is physical.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // With scale 2, a physical x of 3000 becomes 1500, which lies in a monitor spanning 0 to 1919
    // logical pixels. The first monitor that matches wins.
    if (contains(geometry, x / scale, y / scale))
      return describe_monitor(monitor);
  }
  return std::nullopt;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display)
    return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // An X11 display can have no monitor marked as primary; the first in the list then stands in for
  // it.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor)
    return std::nullopt;
  return describe_monitor(monitor);
}

// GLib lets sources be added from other threads, so this is the way onto the main loop. Default
// priority, rather than the lower idle one, keeps the work from waiting behind redraws.
void GtkShell::run_on_main(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_work, owned.release(), free_work);
}

TimerId GtkShell::start_timer(std::chrono::milliseconds delay, std::function<void()> work) {
  const TimerId id = next_timer_++;
  auto owned = std::make_unique<TimerWork>(TimerWork{this, id, std::move(work)});
  // A negative delay counts as 0. A delay of 2000 ms takes the whole-second path as 2, while 1500
  // and 0 take the millisecond path.
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  // Whole seconds let GLib wake the process once for every timer due in the same second.
  const guint source =
      ms > 0 && ms % 1000 == 0
          ? g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms / 1000), run_timer,
                                       owned.release(), free_timer)
          : g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), run_timer,
                               owned.release(), free_timer);
  // The entry is added after the source is attached, which holds only on the main thread: there
  // run_timer() cannot run before this function returns.
  timers_[id] = source;
  return id;
}

gboolean GtkShell::run_timer(gpointer data) {
  auto* timer = static_cast<TimerWork*>(data);
  // The entry goes before the work runs, so the work may start new timers, and cancelling its own
  // id finds nothing.
  timer->shell->timers_.erase(timer->id);
  timer->work();
  return G_SOURCE_REMOVE;
}

// An id that has fired or was cancelled before is no longer in the map and is ignored. Removing
// the source frees its TimerWork through free_timer().
void GtkShell::cancel_timer(TimerId timer) {
  const auto it = timers_.find(timer);
  if (it == timers_.end())
    return;
  const guint source = it->second;
  timers_.erase(it);
  g_source_remove(source);
}

void GtkShell::watch_network(std::function<void()> changed) {
  // The signal handler gets a bare pointer to the callable, so each one has its own allocation
  // that stays put when the vector grows.
  auto& watcher =
      network_watchers_.emplace_back(std::make_unique<std::function<void()>>(std::move(changed)));
  g_signal_connect(g_network_monitor_get_default(), "network-changed",
                   G_CALLBACK(on_network_changed), watcher.get());
}

bool GtkShell::is_composited() const {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

void GtkShell::watch_compositing(std::function<void(bool composited)> changed) {
  GdkScreen* screen = gdk_screen_get_default();
  // Without a default screen there is nothing to watch: the callback is dropped and is not called.
  if (!screen)
    return;
  auto& watcher = compositing_watchers_.emplace_back(
      std::make_unique<std::function<void(bool)>>(std::move(changed)));
  g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), watcher.get());
}

void GtkShell::exit(int status) {
  exit_status_ = status;
  // Quitting is put off to the main loop, so the caller's handler can finish first. It ends
  // g_application_run() despite the hold that keeps the application alive in the tray; a second
  // call before that overwrites the status.
  run_on_main([this] {
    // A paused page could not end with the program, nor notice a restart.
    for (auto& [label, window] : windows_)
      window->stop_pausing();
    g_application_quit(G_APPLICATION(application_));
  });
}

void GtkShell::restart() {
  // Set before exit(), so the flag is already there when the main loop ends and the platform
  // checks it to start the program again.
  restart_requested_ = true;
  exit(0);
}

Outcome GtkShell::open_with_default_program(const std::string& url) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error))
    return {};
  // Takes ownership of the error GLib filled in; the message is copied into the result before it
  // is freed.
  GErrorPtr error(raw_error);
  return std::unexpected(std::string(error ? error->message : "unknown error"));
}

}  // namespace kestrane::shell::gtk

namespace kestrane::shell::gtk {

std::optional<MenuHandle> GtkShell::create_menu(const std::vector<MenuItem>& items) {
  return tray_.create_menu(items);
}

Outcome GtkShell::create_tray(TrayOptions options) {
  // A left click shows or hides a window on its release, some 60 to 120 ms after the press:
  // time enough for a paused page to take in, unseen, what waited for it.
  options.clicked = [this, clicked = std::move(options.clicked)](const TrayClick& click) {
    // The press does not say which window the release will show, so each one is prepared. The
    // click then goes on to the caller's handler like the others.
    if (click.button == TrayClick::Button::left && click.pressed) {
      for (auto& [label, window] : windows_)
        window->prepare_for_show();
    }
    if (clicked)
      clicked(click);
  };
  return tray_.create_tray(std::move(options));
}

void GtkShell::insert_menu_item(MenuHandle menu, std::size_t index, MenuItem item) {
  // The menu changes later, from the main loop, so the index counts against the menu as it stands
  // then. The item is moved into the callable because the caller's copy is gone by that time.
  run_on_main(
      [this, menu, index, item = std::move(item)] { tray_.insert_menu_item(menu, index, item); });
}

void GtkShell::register_shortcut(ShortcutRequest request) {
  shortcuts_.add(std::move(request));
}

std::vector<std::string> GtkShell::preferred_languages() const {
  std::vector<std::string> names;
  // GLib takes these names from the locale settings, best first, and ends them with the "C"
  // locale. They are locale names, not web language tags, so the constructor passes them through
  // language_tags().
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
    names.emplace_back(*name);
  }
  return names;
}

}  // namespace kestrane::shell::gtk
