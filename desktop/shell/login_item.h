#pragma once

#include <optional>

namespace kestrane::shell {

// Opening the application at login.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool enable() = 0;
  virtual bool disable() = 0;
  // Nothing when the question cannot be answered.
  virtual std::optional<bool> is_enabled() const = 0;
};

}  // namespace kestrane::shell
