/*
 * Lets one instance run and later starts signal it. The first start claims a named mutex and then
 * reads from a named pipe with overlapped calls, which all share one event, one OVERLAPPED and one
 * buffer, so only one operation is pending at a time. The event loop waits on the event and calls
 * on_signalled(), which collects the result and starts the next step. A later start writes one
 * fixed message through hand_over_to_running_instance().
 */
#include "shell/win32/single_instance.h"

#include <cstring>
#include <string_view>

#include "shell/win32/system_error.h"

namespace kestrane::shell::win32 {
namespace {

constexpr DWORD kHandOverWaitMs = 5000;
// With no pipe there yet, 50 tries with 100 ms between them wait about five seconds.
constexpr int kHandOverAttempts = 50;
// Between the running instance's mutex and its pipe lies a moment in which a second start
// finds no pipe yet.
constexpr DWORD kPipeNotYetThereMs = 100;

}  // namespace

std::unique_ptr<InstanceListener> InstanceListener::claim(const windows::InstanceNames& names) {
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, names.mutex.c_str()));
  // CreateMutexW returns a valid handle even when the mutex exists, so only the error code tells
  // the two apart, and it must be read before another call changes it.
  if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS)
    return nullptr;
  // The pipe has a single instance, so a second writer finds it busy until the first is
  // disconnected. The first-instance flag makes creation fail if the name is already taken.
  UniqueHandle pipe = UniqueHandle(::CreateNamedPipeW(
      names.pipe.c_str(),
      PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64,
      0, nullptr));
  // Manual reset: the event stays signalled until listen(), read() or on_signalled() resets it.
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  auto listener =
      std::make_unique<InstanceListener>(std::move(mutex), std::move(pipe), std::move(event));
  listener->listen();
  return listener;
}

InstanceListener::InstanceListener(UniqueHandle mutex, UniqueHandle pipe, UniqueHandle event)
    : mutex_(std::move(mutex)), pipe_(std::move(pipe)), event_(std::move(event)) {
  overlapped_.hEvent = event_.get();
}

InstanceListener::~InstanceListener() {
  // The system may write to overlapped_ and message_ until the operation ends, so it is cancelled
  // and then waited for before the members go.
  if (pipe_ && state_ != State::idle) {
    ::CancelIoEx(pipe_.get(), &overlapped_);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
  }
}

void InstanceListener::listen() {
  state_ = State::idle;
  if (!pipe_ || !event_)
    return;
  ::ResetEvent(event_.get());
  if (::ConnectNamedPipe(pipe_.get(), &overlapped_)) {
    read();
    return;
  }
  switch (::GetLastError()) {
    case ERROR_IO_PENDING:
      state_ = State::connecting;
      return;
    // The client connected before ConnectNamedPipe was called. No event follows in this case, so
    // reading starts right here.
    case ERROR_PIPE_CONNECTED:
      read();
      return;
    default:
      // The pipe is broken; the running instance goes on without hearing second starts.
      return;
  }
}

void InstanceListener::read() {
  ::ResetEvent(event_.get());
  message_.fill('\0');
  // A read that finishes at once also signals the event, so both cases leave the result to
  // on_signalled().
  if (::ReadFile(pipe_.get(), message_.data(), static_cast<DWORD>(message_.size()), nullptr,
                 &overlapped_) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    state_ = State::reading;
    return;
  }
  ::DisconnectNamedPipe(pipe_.get());
  listen();
}

void InstanceListener::on_signalled(const std::function<void()>& second_launch) {
  DWORD bytes = 0;
  const bool done = ::GetOverlappedResult(pipe_.get(), &overlapped_, &bytes, FALSE) != FALSE;
  switch (state_) {
    case State::connecting:
      if (done) {
        read();
        return;
      }
      break;
    case State::reading: {
      // Anything but the whole message (longer ones fail with ERROR_MORE_DATA) is ignored.
      const std::string_view expected = windows::kSecondLaunchMessage;
      // Compared before listen(), which may go straight into read() and clear the buffer.
      const bool second_start = done && std::string_view(message_.data(), bytes) == expected;
      ::DisconnectNamedPipe(pipe_.get());
      // The pipe listens again before second_launch() runs, so another start can connect even if
      // the callback takes long.
      listen();
      if (second_start && second_launch)
        second_launch();
      return;
    }
    // No operation is pending; the reset keeps the event from waking the loop again and again.
    case State::idle:
      ::ResetEvent(event_.get());
      return;
  }
  ::DisconnectNamedPipe(pipe_.get());
  listen();
}

Outcome hand_over_to_running_instance(const windows::InstanceNames& names) {
  DWORD error = ERROR_FILE_NOT_FOUND;
  for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
    UniqueHandle pipe = UniqueHandle(
        ::CreateFileW(names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) {
      ULONG server = 0;
      // Only a process that may take the foreground can pass that right on. It does so before
      // writing, so the right is in place when the running instance reads the message.
      if (::GetNamedPipeServerProcessId(pipe.get(), &server))
        ::AllowSetForegroundWindow(server);
      const std::string_view message = windows::kSecondLaunchMessage;
      DWORD written = 0;
      if (::WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), &written,
                      nullptr) &&
          written == message.size())
        return {};
      return std::unexpected(system_error_text(::GetLastError()));
    }
    error = ::GetLastError();
    // The result of the wait does not matter: the next attempt to open the pipe decides. Errors
    // other than busy and not found end the loop at once.
    if (error == ERROR_PIPE_BUSY)
      ::WaitNamedPipeW(names.pipe.c_str(), kHandOverWaitMs);
    else if (error == ERROR_FILE_NOT_FOUND)
      ::Sleep(kPipeNotYetThereMs);
    else
      break;
  }
  return std::unexpected(system_error_text(error));
}

}  // namespace kestrane::shell::win32
