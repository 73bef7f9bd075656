#include <utility>

#include "shell/win32/handles.h"
#include "shell/win32/system_error.h"
#include "shell/win32/web_view_host.h"

namespace kestrane::shell::win32 {
namespace {

constexpr wchar_t kPlaceholderText[] = L"The web view is not built into this program.";

// Stands where the page would be, in a program built without a web engine: a line of text on
// the window's background. It remembers the address it was asked to show.
class PlaceholderWebView final : public WebViewHost {
 public:
  PlaceholderWebView(HWND parent, std::string url)
      : url_(std::move(url)),
        text_(::CreateWindowExW(0, L"STATIC", kPlaceholderText,
                                WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0, 0, 0, 0,
                                parent, nullptr, ::GetModuleHandleW(nullptr), nullptr)) {
    ::SendMessageW(text_.get(), WM_SETFONT,
                   reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  }

  bool navigate(const std::string& url) override {
    url_ = url;
    return text_ != nullptr;
  }

  void resize(const RECT& client) override {
    ::MoveWindow(text_.get(), client.left, client.top, client.right - client.left,
                 client.bottom - client.top, TRUE);
  }

  void focus() override {}

 private:
  std::string url_;
  UniqueWindow text_;
};

}  // namespace

std::unique_ptr<WebEngine> make_web_engine(Win32Shell&) {
  return std::make_unique<WebEngine>();
}

std::unique_ptr<WebViewHost> make_web_view_host(const WebViewPlace& place) {
  return std::make_unique<PlaceholderWebView>(place.parent, place.options.url);
}

}  // namespace kestrane::shell::win32
