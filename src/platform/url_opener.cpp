/*
 * Implements UrlOpener with GIO: the address goes to the desktop's default handler for its scheme,
 * launched with the context launch_context() gives, and a failed launch becomes an AppError auth
 * carrying GIO's message.
 */
#include "platform/url_opener.h"

#include <gio/gio.h>

#include "core/error.h"
#include "platform/own_environment.h"

namespace zephlane::platform {
namespace {

class GioUrlOpener final : public UrlOpener {
 public:
  void open(const std::string& url) override {
    GError* error = nullptr;
    GAppLaunchContext* context = launch_context();
    const bool launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
    // Released before the result is checked, so the context is freed on failure as well.
    g_object_unref(context);
    if (!launched) {
      std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
      if (error != nullptr) g_error_free(error);
      throw AppError::auth("Không thể mở trình duyệt: " + text);
    }
  }
};

}  // namespace

std::shared_ptr<UrlOpener> gio_url_opener() {
  return std::make_shared<GioUrlOpener>();
}

}  // namespace zephlane::platform
