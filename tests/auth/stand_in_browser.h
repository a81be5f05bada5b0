// A stand-in for the user's browser in sign-in tests: it records each address the app opens and,
// on its own thread as a real browser runs beside the app, fetches Google's consent address and
// follows the redirect back to the app's loopback callback, keeping what the callback answered.
//
//   auto browser = std::make_shared<StandInBrowser>();
//   state->url_opener = browser;  ...sign in...  browser->answers()[0].status == 200
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/client_pool.h"
#include "http/http_test_support.h"
#include "platform/url_opener.h"

namespace zephlane::auth::testing {

struct CallbackAnswer {
  int status = 0;  // 0: closed without an answer
  std::string body;
};

// The user's browser: fetched from another thread, as a real one runs beside the app.
class StandInBrowser final : public platform::UrlOpener {
 public:
  // What the browser does with the consent address; the default follows Google's redirect.
  std::function<void(StandInBrowser&, const std::string& url)> behaviour = &StandInBrowser::follow;
  std::function<std::string(std::string)> tamper_location = [](std::string l) { return l; };
  std::function<std::string(std::string)> tamper_auth_url = [](std::string u) { return u; };

  ~StandInBrowser() override { join(); }

  void open(const std::string& url) override {
    join();
    {
      std::lock_guard lock(mu_);
      opened_.push_back(url);
    }
    worker_ = std::thread([this, url] { behaviour(*this, url); });
  }

  void follow(const std::string& url) {
    auto client = http::HttpClient::build(http::meta_client_settings(http::testing::test_ca_roots()));
    const http::Response consent = client->send({.url = tamper_auth_url(url), .follow_redirects = false});
    const std::string location = tamper_location(consent.header("Location").value_or(""));
    CallbackAnswer answer;
    try {
      const http::Response page = client->send({.url = location, .follow_redirects = false});
      answer = {page.status, page.body};
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mu_);
    answers_.push_back(answer);
  }

  void join() {
    if (worker_.joinable()) worker_.join();
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  std::vector<CallbackAnswer> answers() {
    join();
    std::lock_guard lock(mu_);
    return answers_;
  }
  std::vector<std::string> raw_answers() {
    join();
    std::lock_guard lock(mu_);
    return raw_answers_;
  }
  void record_raw(std::string answer) {
    std::lock_guard lock(mu_);
    raw_answers_.push_back(std::move(answer));
  }

 private:
  std::mutex mu_;
  std::thread worker_;
  std::vector<std::string> opened_;
  std::vector<CallbackAnswer> answers_;
  std::vector<std::string> raw_answers_;
};

}  // namespace zephlane::auth::testing
