// What a benchmark client needs to drive the real core the way the page does: a secret store
// that keeps the token in the data folder, a long-lived stored token (so no refresh happens), a
// blocking command call, and a watch over the transfer announcements that wakes the waiter when
// a task ends. Header-only, for the bench/ programs.
//
//   auto watch = std::make_shared<bench::TaskWatch>();
//   auto state = zephlane::build_core_state({.data_dir = dir, .events = watch, ...,
//                                            .secrets = std::make_shared<bench::NoSecretStore>()});
//   bench::store_long_lived_token(*state, "token");
//   zephlane::Dispatcher dispatcher(state, zephlane::core_commands());
//   auto reply = bench::call(dispatcher, "enqueue_uploads", args);
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "auth/stored_tokens.h"
#include "auth/token_store.h"
#include "commands/dispatcher.h"

namespace bench {

using zephlane::Json;

// No desktop keyring in a benchmark: every write is refused, so the token store keeps the
// token in its fallback file inside the temporary data folder.
class NoSecretStore final : public zephlane::platform::SecretStore {
 public:
  zephlane::platform::SecretWrite store(const std::string&, const std::string&, zephlane::platform::Unlock,
                                        std::stop_token) override {
    return zephlane::platform::SecretWrite::Refused;
  }
  zephlane::platform::SecretRead read(const std::string&, std::stop_token) override { return {}; }
  zephlane::platform::SecretRemoval remove(const std::string&, zephlane::platform::Unlock,
                                           std::stop_token) override {
    return zephlane::platform::SecretRemoval::Removed;
  }
  zephlane::platform::SecretProbe probe(std::stop_token) override {
    return zephlane::platform::SecretProbe::Absent;
  }
};

// A token valid for ten years and no refresh token: a refresh during the run would be a fault.
// Kept as a sign-in not tied to an account is, so every request of the run finds it.
inline void store_long_lived_token(zephlane::AppState& state, const std::string& token) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const zephlane::auth::StoredTokens tokens{
      .access_token = token,
      .refresh_token = std::nullopt,
      .expires_at = std::chrono::duration_cast<std::chrono::seconds>(now).count() + 10LL * 365 * 24 * 3600,
      .token_type = "Bearer"};
  auto& store = *state.token_store;
  store.write_tokens_entry(zephlane::auth::kLegacyTokensAccount, store.fallback_path(), tokens);
  store.set_cached_tokens(tokens, std::nullopt);
}

inline zephlane::CommandReply call(zephlane::Dispatcher& dispatcher, const std::string& name, Json args) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<zephlane::CommandReply> reply;
  dispatcher.dispatch({name, std::move(args), [&](zephlane::CommandReply r) {
                         std::lock_guard lock(mutex);
                         reply = std::move(r);
                         done.notify_all();
                       }});
  std::unique_lock lock(mutex);
  if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return reply.has_value(); })) {
    return {false, Json("no answer to " + name + " within 60 s")};
  }
  return std::move(*reply);
}

inline std::string reply_text(const zephlane::CommandReply& reply) {
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

inline bool is_final(const std::string& status) {
  return status == "completed" || status == "failed" || status == "cancelled" || status == "skipped";
}

// Keeps the latest record of every task announced (or read from list_transfers), and the chunk
// sizes each one went through, and wakes the waiter on each announcement.
class TaskWatch final : public zephlane::EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    if (event != zephlane::kTransferUpdateEvent || !payload.is_object()) return;
    record(payload);
  }

  void record(const Json& task) {
    if (!task.contains("id") || !task["id"].is_string()) return;
    {
      std::lock_guard lock(mutex_);
      Seen& seen = tasks_[task["id"].get<std::string>()];
      seen.task = task;
      if (task.contains("chunkSizeBytes") && task["chunkSizeBytes"].is_number_unsigned()) {
        const auto size = task["chunkSizeBytes"].get<std::uint64_t>();
        if (size > 0 && (seen.chunk_sizes.empty() || seen.chunk_sizes.back() != size)) {
          seen.chunk_sizes.push_back(size);
        }
      }
    }
    changed_.notify_all();
  }

  struct Seen {
    Json task;                               // the latest record
    std::vector<std::uint64_t> chunk_sizes;  // each new chunkSizeBytes, in the order announced
    std::string status() const { return task.value("status", std::string()); }
    std::string error() const {
      return task.contains("errorMessage") && task["errorMessage"].is_string()
                 ? task["errorMessage"].get<std::string>()
                 : std::string();
    }
  };

  // The task once it has ended, or none when `step` passes first.
  std::optional<Seen> wait_final(const std::string& id, std::chrono::milliseconds step) {
    std::unique_lock lock(mutex_);
    std::optional<Seen> found;
    changed_.wait_for(lock, step, [&] {
      auto it = tasks_.find(id);
      if (it != tasks_.end() && is_final(it->second.status())) found = it->second;
      return found.has_value();
    });
    return found;
  }

  std::optional<Seen> latest(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Seen> tasks_;
};

}  // namespace bench
