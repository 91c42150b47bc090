#include "services/notification.h"

#include <libnotify/notify.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>

#include "context/app_context.h"
#include "zoq-core/log.h"

namespace pelk_lib::services::notification {
namespace {

constexpr std::string_view kTarget = "pelk_lib::services::notification";

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

bool readable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec) && !ec;
}

// The identity is registered once per process; later calls see it already set.
bool ensure_identity() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = notify_init(std::string(context::kProductName).c_str());
    if (!ok) zoq_core::log::warn(kTarget, "[notification] failed to set notification app id: {}", "notify_init failed");
  });
  return ok;
}

}  // namespace

std::optional<std::filesystem::path> resource_dir() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path() / "resources";
}

std::optional<std::filesystem::path> bundled_app_icon_path() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path() || !exe->parent_path().has_parent_path()) return std::nullopt;
  auto p = exe->parent_path().parent_path() / "Resources" / "icon.icns";
  if (readable(p)) return p;
  return std::nullopt;
}

std::optional<std::filesystem::path> notification_icon_path() {
  if (auto dir = resource_dir()) {
    auto p = *dir / "notification-icons" / "app.png";
    if (readable(p)) return p;
  }
  return bundled_app_icon_path();
}

std::expected<void, error::CommandError> assistant_done_notification_show(std::string_view title, std::string_view body) {
  auto icon = notification_icon_path();
  if (!icon) return std::unexpected(error::CommandError::internal("failed to resolve bundled notification icon"));
  gchar* icon_text = g_filename_display_name(icon->c_str());
  ensure_identity();
  const std::string t(title);
  gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
  NotifyNotification* n = notify_notification_new(t.c_str(), escaped, icon_text);
  g_free(escaped);
  g_free(icon_text);
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(std::string(context::kIdentifier).c_str()));
  notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  GError* err = nullptr;
  const gboolean shown = notify_notification_show(n, &err);
  g_object_unref(n);
  if (!shown) {
    std::string msg = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return std::unexpected(error::CommandError::internal("failed to send notification: " + msg));
  }
  return {};
}

}  // namespace pelk_lib::services::notification
