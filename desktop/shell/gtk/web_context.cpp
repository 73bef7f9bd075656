#include "shell/gtk/web_context.h"

#include "shell/support/data_dir.h"

namespace kestrane::shell::gtk {

GObjectPtr<WebKitWebContext> new_web_context(std::string_view app_id) {
  const auto data = app_data_dir(app_id);
  const auto cache = app_cache_dir(app_id);
  // WebKit's own default would be folders named after the program, which nothing else of ours
  // uses and which removing the app leaves behind unexplained.
  GObjectPtr<WebKitWebsiteDataManager> manager(
      data && cache ? webkit_website_data_manager_new(
                          "base-data-directory", (*data / "webkit").c_str(), "base-cache-directory",
                          (*cache / "webkit").c_str(), nullptr)
                    : webkit_website_data_manager_new_ephemeral());
  return GObjectPtr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace kestrane::shell::gtk
