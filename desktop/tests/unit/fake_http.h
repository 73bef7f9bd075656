/*
 * A test fills the table, gives `factory()` to the code under test and afterwards looks at the
 * recorded requests. The clients refer back to the one `FakeEndpoints`, which therefore has to
 * outlive them. Its mutex guards both the table and the record, so clients may run on other
 * threads.
 */
#pragma once

// An HTTP client that answers from a table and records what was asked.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/updater/update_client.h"

namespace kestrane::testing {

struct FakeEndpoints {
  std::map<std::string, updater::HttpResult> answers;  // by URL; a URL not listed gets 404
  std::vector<updater::HttpRequest> requests;
  std::mutex mutex;

  void answer(const std::string& url, long status, std::string body) {
    std::lock_guard lock(mutex);
    answers[url] = updater::HttpResponse{
        status, updater::canonical_reason(status), {body.begin(), body.end()}};
  }
  // Gives a transport error, where no response exists at all; an error status set with `answer` is
  // still a response. Either call replaces an earlier answer for the same URL.
  void fail(const std::string& url, std::string text) {
    std::lock_guard lock(mutex);
    answers[url] = std::unexpected(updater::TransportError{std::move(text)});
  }
  std::vector<std::string> urls_asked() {
    std::lock_guard lock(mutex);
    std::vector<std::string> urls;
    for (const auto& r : requests)
      urls.push_back(r.url);
    return urls;
  }

  // A factory for update clients that share this table.
  updater::HttpFactory factory() {
    return [this](const updater::UpdaterConfig&) { return std::make_unique<Client>(*this); };
  }

 private:
  class Client : public updater::HttpClient {
   public:
    explicit Client(FakeEndpoints& endpoints) : endpoints_(endpoints) {}
    updater::HttpResult get(const updater::HttpRequest& request) override {
      std::lock_guard lock(endpoints_.mutex);
      // Recorded before the lookup, so URLs without an answer count as asked too.
      endpoints_.requests.push_back(request);
      const auto it = endpoints_.answers.find(request.url);
      if (it == endpoints_.answers.end())
        return updater::HttpResponse{404, "Not Found", {}};
      return it->second;
    }

   private:
    FakeEndpoints& endpoints_;
  };
};

}  // namespace kestrane::testing
