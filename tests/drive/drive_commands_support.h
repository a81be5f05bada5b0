// The Drive commands' test bench: the real core (token store, Drive client, dispatcher) against
// the fake Google's Drive model, signed in, with helpers to seed items, call commands and read
// what the fake received.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "auth/oauth_config.h"
#include "auth/token_store.h"
#include "support/core_fixture.h"

namespace zephlane::drive::testing {

// What a command answers for a malformed Drive id.
inline const std::string kBadFileId = "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.";

inline fakes::DriveItem file_item(std::string id, std::string name,
                                  std::vector<std::string> parents = {"root"}) {
  return {.id = std::move(id), .name = std::move(name), .parents = std::move(parents), .size = 10};
}
inline fakes::DriveItem folder_item(std::string id, std::string name,
                                    std::vector<std::string> parents = {"root"}) {
  return {.id = std::move(id),
          .name = std::move(name),
          .mime_type = "application/vnd.google-apps.folder",
          .parents = std::move(parents)};
}

// A logged request's query, decoded, in the order sent.
inline std::vector<std::pair<std::string, std::string>> query_params(const std::string& query) {
  auto decode = [](const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    out.emplace_back(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

struct DriveBench {
  explicit DriveBench(zephlane::testing::WithFakeGoogle with = {}) : core(with) {
    auth::store_oauth_config(*core.db, {"drive-tests.apps.example", "client-secret-drive"});
    auth::TokenStore& store = *core.state->token_store;
    const auth::StoredTokens tokens{"good-token", "refresh-1", core.clock->wall_ms() / 1000 + 3600, "Bearer"};
    store.write_tokens_entry(auth::kLegacyTokensAccount, store.fallback_path(), tokens);
    store.set_cached_tokens(tokens, std::nullopt);
    fake().accept_token("good-token");
  }

  fakes::FakeGoogle& fake() { return *core.fake; }
  DriveClient& drive() { return *core.state->drive; }

  // The command's answer; fails the test when it answers an error.
  Json ok(const std::string& command, Json args = Json::object()) {
    const CommandReply reply = core.call(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << ": " << reply.value.dump();
    return reply.value;
  }
  // The command's error text; fails the test when it succeeds.
  std::string error(const std::string& command, Json args = Json::object()) {
    const CommandReply reply = core.call(command, std::move(args));
    EXPECT_FALSE(reply.ok) << command << " succeeded: " << reply.value.dump();
    return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
  }

  // Requests the fake received, control calls and token refreshes aside.
  std::vector<fakes::LoggedRequest> drive_requests() {
    std::vector<fakes::LoggedRequest> out;
    for (auto& r : fake().requests()) {
      if (r.path.rfind("/drive/v3/", 0) == 0) out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> request_lines() {
    std::vector<std::string> out;
    for (const auto& r : drive_requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  void fill_listing_cache() { core.state->drive->listing_cache().store("folder-1", {}); }
  bool listing_cached() { return core.state->drive->listing_cache().lookup("folder-1", "x").fresh; }

  zephlane::testing::CoreFixture core{zephlane::testing::WithFakeGoogle{}};
};

}  // namespace zephlane::drive::testing
