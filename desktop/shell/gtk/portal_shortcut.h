#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace kestrane::shell::gtk {

// One global shortcut through the desktop portal's GlobalShortcuts interface, in a session of its
// own. Everything is asynchronous: the portal's answers, and the desktop's dialog where it shows
// one, arrive on the main loop. Main thread only.
class PortalShortcut {
 public:
  struct Events {
    // The portal has no GlobalShortcuts interface, or no portal answers: nothing more is told.
    std::function<void()> absent;
    // The session exists and the binding is asked for now.
    std::function<void()> binding;
    // The desktop bound the shortcut; the trigger in its own words, "" when it gave none.
    std::function<void(const std::string& trigger)> bound;
    // The session or the binding was refused or failed, or the portal went away after it bound
    // the shortcut: nothing more is told.
    std::function<void(const std::string& error)> failed;
    std::function<void(bool pressed)> activated;
    std::function<void(const std::string& trigger)> trigger_changed;
  };

  PortalShortcut(std::string id, std::string preferred_trigger, std::string description,
                 Events events);
  ~PortalShortcut();
  PortalShortcut(const PortalShortcut&) = delete;
  PortalShortcut& operator=(const PortalShortcut&) = delete;

 private:
  enum class Stage { probing, creating, binding, bound, done };

  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_version(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_request_sent(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self);
  static void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* signal, GVariant* parameters, gpointer self);
  static void on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer self);
  static void on_portal_vanished(GDBusConnection*, const gchar*, gpointer self);

  void create_session();
  void bind();
  // Sends a request whose answer comes as a Response on the request's own object.
  void send_request(const char* method, GVariant* parameters, const std::string& token);
  void expect_response(const std::string& path);
  void created(GVariant* results);
  void answered_bind(GVariant* results);
  void fail(const std::string& error);
  void unsubscribe_response();
  std::string next_token();

  std::string id_;
  std::string preferred_trigger_;
  std::string description_;
  Events events_;
  Stage stage_ = Stage::probing;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  std::string session_path_;
  std::string response_path_;
  guint response_subscription_ = 0;
  guint shortcut_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint portal_watch_ = 0;
  unsigned tokens_ = 0;
};

}  // namespace kestrane::shell::gtk
