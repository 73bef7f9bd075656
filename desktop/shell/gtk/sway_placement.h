#pragma once

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/support/sway_ipc.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// Sway centres every floating X window it maps, whatever position the window asks for, and moves
// one only when told through its IPC. This puts one X window where it was placed each time sway
// maps it, and at once while it is mapped.
class SwayPlacement {
 public:
  // None unless the display is sway's XWayland and sway's IPC socket answers.
  static std::unique_ptr<SwayPlacement> connect(GdkDisplay* display, std::uint32_t x11_window);
  ~SwayPlacement();
  SwayPlacement(GObjectPtr<GSocketConnection> connection, std::uint32_t x11_window);
  SwayPlacement(const SwayPlacement&) = delete;
  SwayPlacement& operator=(const SwayPlacement&) = delete;

  // In X pixels, the layout's pixels of sway's XWayland.
  void place(PhysicalPosition position);

 private:
  void read_header();
  void read_payload(std::uint32_t length, std::uint32_t type);
  void on_message(std::uint32_t type, const std::string& payload);
  void move();
  bool send(std::uint32_t type, const std::string& payload);
  static void on_header(GObject* stream, GAsyncResult* result, gpointer self);
  static void on_payload(GObject* stream, GAsyncResult* result, gpointer self);

  GObjectPtr<GSocketConnection> connection_;
  GObjectPtr<GCancellable> cancellable_;
  std::uint32_t x11_window_ = 0;
  std::array<char, kSwayHeaderSize> header_{};
  std::string payload_;
  std::uint32_t payload_type_ = 0;
  std::optional<PhysicalPosition> wanted_;
  std::optional<std::int64_t> container_;  // while sway shows the window
};

}  // namespace kestrane::shell::gtk
