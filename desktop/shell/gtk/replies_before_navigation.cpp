#include "shell/gtk/replies_before_navigation.h"

#include <utility>

namespace kestrane::shell::gtk {

RepliesBeforeNavigation::RepliesBeforeNavigation(std::function<void(const std::string&)> load)
    : load_(std::move(load)) {}

RepliesBeforeNavigation::~RepliesBeforeNavigation() {
  if (replies_read_)
    g_source_remove(replies_read_);
}

void RepliesBeforeNavigation::reply_sent() {
  // The engine reads a reply's body in steps of the main loop at a higher priority than this
  // one, each step starting the next: nothing of this priority runs before the last step.
  if (!replies_read_)
    replies_read_ = g_idle_add_full(G_PRIORITY_LOW, on_replies_read, this, nullptr);
}

void RepliesBeforeNavigation::navigate(const std::string& url) {
  if (replies_read_) {
    waiting_ = url;
    return;
  }
  load_(url);
}

gboolean RepliesBeforeNavigation::on_replies_read(gpointer self) {
  auto* replies = static_cast<RepliesBeforeNavigation*>(self);
  replies->replies_read_ = 0;  // this source ends with the call
  if (auto url = std::exchange(replies->waiting_, std::nullopt))
    replies->load_(*url);
  return G_SOURCE_REMOVE;
}

}  // namespace kestrane::shell::gtk
