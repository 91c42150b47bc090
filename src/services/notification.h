// The assistant-done notification: a desktop notification posted without waiting for the
// user, with the application's icon.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error.h"

namespace pelk_lib::services::notification {

// The program's resource folder: "resources" beside the executable.
std::optional<std::filesystem::path> resource_dir();
// The icon of a packaged program: Resources/icon.icns next to the executable's folder.
std::optional<std::filesystem::path> bundled_app_icon_path();
// resource_dir()/notification-icons/app.png when it exists, else bundled_app_icon_path().
std::optional<std::filesystem::path> notification_icon_path();

// Posts the notification. The body is escaped for the markup that notification servers
// interpret, so that the text shows as written.
std::expected<void, error::CommandError> assistant_done_notification_show(std::string_view title, std::string_view body);

}  // namespace pelk_lib::services::notification
