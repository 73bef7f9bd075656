#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/lib/url/url.h"

namespace kestrane {

// An absolute http or https URL reduced to its origin.
class ServerAddress {
 public:
  explicit ServerAddress(url::Url origin) : url_(std::move(origin)) {}

  // "scheme://host[:port]", the port only when it is not the scheme's default.
  std::string stored_form() const { return url_.origin(); }
  const url::Url& url() const { return url_; }
  std::uint16_t port_or_default() const;

  friend bool operator==(const ServerAddress& a, const ServerAddress& b) {
    return a.stored_form() == b.stored_form();
  }

 private:
  url::Url url_;
};

// Turns what a user types ("192.168.1.20:8123") into a server address, or nothing.
[[nodiscard]] std::optional<ServerAddress> parse_server(std::string_view text);

// The Kestrane dashboard page of the server.
std::string dashboard_url(const ServerAddress& server);

// The address of one of the application's own pages, e.g. "setup.html".
std::string local_page_url(std::string_view page);

}  // namespace kestrane
