#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

namespace kestrane::shell::gtk {

// A window's navigation asked right after one of its bridge replies waits until the engine has
// read that reply: a navigation that starts first ends the page's pending requests, and the page
// would be told that a call which succeeded (a saved server, say) failed.
class RepliesBeforeNavigation {
 public:
  explicit RepliesBeforeNavigation(std::function<void(const std::string&)> load);
  ~RepliesBeforeNavigation();
  RepliesBeforeNavigation(const RepliesBeforeNavigation&) = delete;
  RepliesBeforeNavigation& operator=(const RepliesBeforeNavigation&) = delete;

  // A reply was handed to the engine just now.
  void reply_sent();
  // Loads url now, or once the replies sent just before it are read; the last url asked wins.
  void navigate(const std::string& url);

 private:
  void stop_holding();
  static gboolean on_replies_read(gpointer self);

  std::function<void(const std::string&)> load_;
  std::optional<std::string> waiting_;
  guint replies_read_ = 0;
  guint hold_limit_ = 0;
};

}  // namespace kestrane::shell::gtk
