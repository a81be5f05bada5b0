// UrlOpener: hands an address to the desktop's default handler for its scheme (the browser for
// https). The sign-in opens Google's consent page through it; tests put a stand-in browser in
// its place. Opening never waits for the browser to finish.
//
//   state.url_opener->open("https://accounts.example/auth?...");  // throws AppError Auth
#pragma once

#include <memory>
#include <string>

namespace zephlane::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Throws AppError Auth when no handler could be started.
  virtual void open(const std::string& url) = 0;
};

// GIO's default handler for the address's scheme; no shell command line is involved.
std::shared_ptr<UrlOpener> gio_url_opener();

}  // namespace zephlane::platform
