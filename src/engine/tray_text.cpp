#include "engine/tray_text.h"

#include <charconv>

namespace zephlane {
namespace {

// to_chars, not printf: the shell sets the user's locale, whose decimal mark may be a comma.
std::string fixed(double value, int decimals) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string tray_speed_text(double bytes_per_second) {
  if (bytes_per_second < 1024.0) return fixed(bytes_per_second, 0) + " B/s";
  if (bytes_per_second < 1048576.0) return fixed(bytes_per_second / 1024.0, 1) + " KB/s";
  return fixed(bytes_per_second / 1048576.0, 1) + " MB/s";
}

std::string tray_busy_tooltip(double upload_bps, double download_bps, std::uint64_t active) {
  return "Zephlane — ↑ " + tray_speed_text(upload_bps) + " • ↓ " + tray_speed_text(download_bps) + " (" +
         std::to_string(active) + " đang chạy)";
}

}  // namespace zephlane
