#pragma once

#include <functional>
#include <string>

namespace webview2_double {

// Work for the thread that created the environment, which is where the engine's events come
// from: run in order, each once, from that thread's message loop.
void start_ui_queue();
void post(std::function<void()> work);

// Reads the test's commands from standard input, one a line, and runs each on the UI thread.
void start_command_reader(std::function<void(const std::string& line)> run);

}  // namespace webview2_double
