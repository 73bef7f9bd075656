#include "shell/gtk/replies_before_navigation.h"

#include <utility>

namespace kestrane::shell::gtk {
namespace {

// A main loop that never falls idle (a page drawing frames on a loaded machine) would hold the
// navigation for ever: after this long it goes ahead regardless.
constexpr guint kLongestHoldMs = 100;

}  // namespace

RepliesBeforeNavigation::RepliesBeforeNavigation(std::function<void(const std::string&)> load)
    : load_(std::move(load)) {}

RepliesBeforeNavigation::~RepliesBeforeNavigation() {
  stop_holding();
}

void RepliesBeforeNavigation::reply_sent() {
  // The engine reads a reply's body in steps of the main loop at a higher priority than this
  // one, each step starting the next: nothing of this priority runs before the last step.
  if (replies_read_)
    return;
  replies_read_ = g_idle_add_full(G_PRIORITY_LOW, on_replies_read, this, nullptr);
  hold_limit_ = g_timeout_add(kLongestHoldMs, on_replies_read, this);
}

void RepliesBeforeNavigation::navigate(const std::string& url) {
  if (replies_read_) {
    waiting_ = url;
    return;
  }
  load_(url);
}

void RepliesBeforeNavigation::stop_holding() {
  if (replies_read_)
    g_source_remove(std::exchange(replies_read_, 0));
  if (hold_limit_)
    g_source_remove(std::exchange(hold_limit_, 0));
}

gboolean RepliesBeforeNavigation::on_replies_read(gpointer self) {
  auto* replies = static_cast<RepliesBeforeNavigation*>(self);
  // Whichever of the two sources came first ends with this call; the other is removed.
  const guint current = g_source_get_id(g_main_current_source());
  if (replies->replies_read_ == current)
    replies->replies_read_ = 0;
  if (replies->hold_limit_ == current)
    replies->hold_limit_ = 0;
  replies->stop_holding();
  if (auto url = std::exchange(replies->waiting_, std::nullopt))
    replies->load_(*url);
  return G_SOURCE_REMOVE;
}

}  // namespace kestrane::shell::gtk
