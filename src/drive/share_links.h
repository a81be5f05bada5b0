// Share links: an "anyone with the link" permission added to each selected item, then the
// item's address as Drive gives it (webViewLink), or one built from its id when Drive gives
// none. Items are worked on up to six at once; each one's failure is reported on its own.
//
//   ShareLinksResult r = create_drive_share_links(drive, ids, role);   // role "writer" or else reader
//   page << share_links_result_to_json(r);   // {"links":[{fileId,name,url}],"failed":["<id>: ..."]}
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.h"
#include "drive/drive_client.h"

namespace zephlane::drive {

struct ShareLink {
  std::string file_id;  // the id as asked for (trimmed)
  std::string name;
  std::string url;
  bool operator==(const ShareLink&) const = default;
};

struct ShareLinksResult {
  std::vector<ShareLink> links;     // in the order items finished
  std::vector<std::string> failed;  // "<id>: <display text>", in the order items finished
};

Json share_link_to_json(const ShareLink& link);                   // {fileId, name, url}
Json share_links_result_to_json(const ShareLinksResult& result);  // {links, failed}

// "writer" for exactly that text, "reader" for anything else or nothing.
std::string share_link_role(const std::optional<std::string>& role);

// The address of an item on drive.google.com when Drive sends no webViewLink.
std::string fallback_share_url(std::string_view id, std::string_view mime_type);

// Adds an anyone-permission with `role` to the item, then reads its name and address.
ShareLink create_share_link(const DriveClient& client, const std::string& id, const std::string& role,
                            std::stop_token stop = {});

// Every id is checked first (one bad id fails the whole call, nothing sent); then each item gets
// its link on its own client copy. Never touches the folder-listing cache.
ShareLinksResult create_drive_share_links(const DriveClient& client, const std::vector<std::string>& file_ids,
                                          const std::optional<std::string>& role);

}  // namespace zephlane::drive
