#pragma once

#include <stdexcept>

namespace kestrane::shell {

// A failure that ends start-up: the process reports it and exits with status 101.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kStartFailureStatus = 101;
inline constexpr const char* kStartFailurePrefix = "Kestrane Desktop could not start: ";

}  // namespace kestrane::shell
