// The tray tooltip's texts: what the statistics loop shows on the tray icon. While transfers
// are pending it shows both directions' total speeds and how many transfers move bytes, e.g.
// "Zephlane — ↑ 1.5 KB/s • ↓ 5.0 MB/s (2 đang chạy)"; when all is done, the idle text the
// icon starts with.
#pragma once

#include <cstdint>
#include <string>

namespace zephlane {

inline constexpr const char* kTrayIdleTooltip = "Zephlane — Sẵn sàng";

// Bytes per second as "0 B/s", "1.5 KB/s" or "5.0 MB/s" (binary units, the unit chosen before
// rounding, exact ties to even).
std::string tray_speed_text(double bytes_per_second);

// The text while busy; `active` counts hashing and running transfers, not queued ones.
std::string tray_busy_tooltip(double upload_bps, double download_bps, std::uint64_t active);

}  // namespace zephlane
