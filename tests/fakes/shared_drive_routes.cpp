// Drive's list of shared drives.
#include "fakes/drive_answers.h"
#include "fakes/drive_routes.h"

namespace zephlane::fakes {
namespace {

// The field selection passed to selected for the drive list answer.
constexpr const char* kDriveListDefault = "kind,nextPageToken,drives(kind,id,name)";

Reply list_drives(const Call& call, FakeState& state) {
  if (auto denied = check_bearer(call, state)) return *denied;
  // A rejected paging request returns its error reply before any drives are read.
  const auto window = page_window(call, 10, 100, state.drive_model.max_page_size());
  if (auto* bad = std::get_if<Reply>(&window)) return *bad;
  nlohmann::json records = nlohmann::json::array();
  // Every shared drive becomes a record, and fill_page then cuts out the requested page.
  for (const auto& drive : state.drive_model.shared_drives()) records.push_back(shared_drive_record(drive));
  nlohmann::json answer = {{"kind", "drive#driveList"}};
  // The std::get is safe only because an error reply has already been returned above.
  fill_page(answer, "drives", records, std::get<PageWindow>(window));
  return selected(call, 200, answer, kDriveListDefault);
}

}  // namespace

void add_shared_drive_routes(Router& router, FakeState& state) {
  router.add("GET", "/drive/v3/drives", [&state](const Call& call) { return list_drives(call, state); });
}

}  // namespace zephlane::fakes
