/*
 * Builds the access rules from two JSON documents and answers whether a window at an origin may
 * call a command. load_access_control first fills the permission map, then resolves the names the
 * capability grants into pointers to that map's entries. The checks walk those pointers, so the
 * map has to stay alive and its entries in place.
 */
#include "shell/support/capability.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kestrane::shell {

Capability::Capability(std::set<std::string> windows, std::set<std::string> origins,
                       std::vector<const Permission*> granted)
    : windows_(windows.begin(), windows.end()),
      origins_(origins.begin(), origins.end()),
      granted_(std::move(granted)) {}

bool Capability::admits(std::string_view label, std::string_view origin) const {
  return windows_.contains(label) && origins_.contains(origin);
}

bool Capability::permits(std::string_view label, std::string_view origin,
                         const std::string& command) const {
  if (!admits(label, origin))
    return false;
  bool allowed = false;
  // A deny wins in whatever order the permissions were granted: it ends the search at once, while
  // an allow is only noted and the loop goes on. A command that no permission mentions is refused.
  for (const Permission* permission : granted_) {
    if (permission->deny.contains(command))
      return false;
    if (permission->allow.contains(command))
      allowed = true;
  }
  return allowed;
}

AccessControl load_access_control(std::string_view permissions_json,
                                  std::string_view capability_json) {
  AccessControl access;
  const auto manifest = nlohmann::json::parse(permissions_json);
  for (const auto& entry : manifest.at("permissions")) {
    Permission permission;
    // A missing "allow" or "deny" list counts as empty, whereas a missing "identifier" throws.
    for (const auto& command : entry.value("allow", nlohmann::json::array())) {
      permission.allow.insert(command.get<std::string>());
    }
    for (const auto& command : entry.value("deny", nlohmann::json::array())) {
      permission.deny.insert(command.get<std::string>());
    }
    // When two entries share an identifier, the later one replaces the earlier.
    access.permissions[entry.at("identifier").get<std::string>()] = std::move(permission);
  }

  const auto capability = nlohmann::json::parse(capability_json);
  std::vector<const Permission*> granted;
  for (const auto& name : capability.at("permissions")) {
    const auto it = access.permissions.find(name.get<std::string>());
    if (it == access.permissions.end()) {
      throw std::runtime_error("the capability grants an unknown permission: " +
                               name.get<std::string>());
    }
    // The map is complete by now, and std::map does not move its entries, so the address stays
    // good.
    granted.push_back(&it->second);
  }
  access.capability.emplace(capability.at("windows").get<std::set<std::string>>(),
                            capability.at("origins").get<std::set<std::string>>(),
                            std::move(granted));
  // Moving the result keeps these pointers valid, but a copy's capability would still point into
  // the source's map.
  return access;
}

}  // namespace kestrane::shell
