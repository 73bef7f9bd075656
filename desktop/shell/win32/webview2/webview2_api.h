#pragma once

// The one way into the WebView2 SDK: its interfaces, their identities for __uuidof and ComPtr.
#include <windows.h>
#include <wrl/client.h>

#include <WebView2.h>
#include <webview2_uuids.h>

namespace kestrane::shell::win32::webview2 {

using Microsoft::WRL::ComPtr;

}  // namespace kestrane::shell::win32::webview2
