#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <utility>

namespace kestrane::shell {

// A value behind its own mutex. The lock is held only for the duration of the callable.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

// The registry of shared records, one per type, reached by every handler, command and thread.
class ManagedStates {
 public:
  template <class T>
  Guarded<T>& manage(T initial) {
    auto holder = std::make_shared<Guarded<T>>(std::move(initial));
    Guarded<T>& ref = *holder;
    states_[std::type_index(typeid(T))] = std::move(holder);
    return ref;
  }

  template <class T>
  Guarded<T>& get() {
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end())
      throw std::logic_error("state not managed");
    return *std::static_pointer_cast<Guarded<T>>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kestrane::shell
