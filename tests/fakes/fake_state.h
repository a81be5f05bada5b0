// What one FakeGoogle knows and remembers, shared by its route handlers. Internal to the fake.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_model.h"
#include "fakes/fake_google.h"
#include "fakes/upload_sessions.h"

namespace zephlane::fakes {

// Lets waits inside handlers end at once when the fake shuts down, so destructors don't hang.
class StopSignal {
 public:
  // False when the fake began stopping before the time came.
  bool sleep_until(std::chrono::steady_clock::time_point when);
  bool sleep_for(std::chrono::steady_clock::duration d) {
    return sleep_until(std::chrono::steady_clock::now() + d);
  }
  void raise();
  bool raised() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

class RequestLog {
 public:
  using Id = std::uint64_t;
  Id append(LoggedRequest request);
  void set_status(Id id, int status);
  std::vector<LoggedRequest> snapshot() const;
  void clear();

 private:
  mutable std::mutex mu_;
  Id next_id_ = 0;
  std::deque<std::pair<Id, LoggedRequest>> entries_;
};

class FaultBook {
 public:
  void push(const std::string& route, Fault fault);
  // The route's next queued fault, else perhaps a random one.
  std::optional<Fault> take(const std::string& route);
  void set_random(RandomFaults faults);
  std::vector<std::size_t> random_dealt() const;
  void clear();

 private:
  std::optional<Fault> deal_random(const std::string& route);  // mu_ held

  mutable std::mutex mu_;
  std::map<std::string, std::deque<Fault>> queues_;
  RandomFaults random_;
  std::mt19937_64 dice_;
  std::vector<std::size_t> dealt_;
};

class OAuthState {
 public:
  struct Answer {
    int status;
    std::string body;
  };
  void push_answer(int status, std::string body);
  std::optional<Answer> take_answer();
  std::string issue_token();  // a fresh "fake-access-<n>", accepted from then on
  void remember_issued(const std::string& token);
  void accept(const std::string& token);
  // Any bearer token passes until one is accepted; from then on only accepted or issued ones.
  bool token_passes(const std::string& token) const;

 private:
  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::uint64_t issued_count_ = 0;
  std::set<std::string> accepted_, issued_;
};

class DriveState {
 public:
  void set_about(nlohmann::json about);
  nlohmann::json about() const;
  void set_about_for_token(const std::string& token, nlohmann::json about);
  nlohmann::json about_for_token(const std::string& token) const;
  void seed_content(const std::string& id, std::string bytes);
  void seed_content(const std::string& id, std::shared_ptr<const std::string> bytes);
  std::shared_ptr<const std::string> content(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::optional<nlohmann::json> about_;
  std::map<std::string, nlohmann::json> about_by_token_;
  std::map<std::string, std::shared_ptr<const std::string>> contents_;
};

// Exact paths answered with fixed bytes, whatever the routes say.
class StaticPages {
 public:
  struct Page {
    std::shared_ptr<const std::string> body;
    std::string content_type;
  };
  void put(const std::string& path, std::string body, std::string content_type);
  std::optional<Page> find(const std::string& path) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Page> pages_;
};

// The gates the control API names, so a test in another process can hold a request and let it go.
class NamedGates {
 public:
  // The gate of that name, made on first use.
  std::shared_ptr<Gate> get(const std::string& name) {
    std::lock_guard lock(mu_);
    auto& gate = gates_[name];
    if (!gate) gate = std::make_shared<Gate>();
    return gate;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Gate>> gates_;
};

// How many requests are being answered at once, and the most there were: of every path, or of
// the paths under one prefix, so a test can watch one kind of request while others run.
class RequestGauge {
 public:
  // Counts one request to `path` for as long as the returned token lives.
  std::shared_ptr<void> enter(const std::string& path);
  std::size_t peak() const;
  // To the requests being answered now. A new prefix starts from zero, counting only the
  // requests under it that start from then on; an empty one counts every path.
  void reset_peak(const std::string& prefix = {});

 private:
  void leave(std::uint64_t epoch);

  mutable std::mutex mu_;
  std::string prefix_;
  std::uint64_t epoch_ = 0;  // tokens of an earlier prefix leave without counting
  std::size_t current_ = 0;
  std::size_t peak_ = 0;
};

struct FakeState {
  RequestLog log;
  FaultBook faults;
  StopSignal stop;
  OAuthState oauth;
  DriveState drive;
  DriveModel drive_model;
  StaticPages statics;
  RequestGauge gauge;
  std::atomic<std::uint64_t> bandwidth_cap{0};         // bytes per second per connection, 0: none
  std::atomic<std::uint64_t> upload_bandwidth_cap{0};  // the same for upload request bodies
  UploadSessions uploads;
  NamedGates gates;
};

}  // namespace zephlane::fakes
