#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

namespace webview2_double {

// A new environment object, with one reference for the caller.
ICoreWebView2Environment* new_environment();

// The test's command for the most recently created web view (see README.md beside this file).
void run_command(const std::string& line);

// Lines starting "host " go here, without the prefix, when the host program asked for them.
using HostCommands = void (*)(const char* line);
void set_host_commands(HostCommands handler);

}  // namespace webview2_double
