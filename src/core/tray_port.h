// TrayPort: the core's handle on the tray icon. The shell implements it over the desktop's
// status icon; the core sets the tooltip (for example the live speeds while transfers run)
// from any thread, and the shell paces the changes.
#pragma once

#include <string>

namespace zephlane {

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  virtual void set_tooltip(const std::string& text) = 0;
};

}  // namespace zephlane
