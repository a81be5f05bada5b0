// What the Drive route files share. Internal to the fake.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "fakes/router.h"

namespace zephlane::fakes {

void add_file_routes(Router& router, FakeState& state);
void add_permission_routes(Router& router, FakeState& state);
void add_shared_drive_routes(Router& router, FakeState& state);

// The bytes as alt=media sends them, honouring one Range header.
Reply media_reply(const Call& call, const std::shared_ptr<const std::string>& bytes,
                  const std::string& content_type);

// A media answer (200 or 206) bent the way a range fault asks.
Reply misanswer_range(Reply media, RangeAnswer how);

// The item `id` as this call may see it: a 404 when there is none, or when it has a resource key
// the call's X-Goog-Drive-Resource-Keys does not name.
std::variant<DriveItem, Reply> visible_item(const Call& call, const FakeState& state, const std::string& id);

// A new item (no id yet) from files.create metadata: name ("Untitled"), mimeType, parents (["root"]),
// checked as Drive checks them; the error to answer otherwise.
std::variant<DriveItem, Reply> item_from_metadata(const Call& call, const FakeState& state,
                                                  const nlohmann::json& metadata);

}  // namespace zephlane::fakes
