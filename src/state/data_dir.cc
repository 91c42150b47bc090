#include "state/data_dir.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "context/app_context.h"

namespace pelk_lib::state {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool create_all(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace

DataDirInputs DataDirInputs::from_environment() {
  DataDirInputs in;
  in.pelk_data_dir = env_text("PELK_DATA_DIR");
  in.home = env_text("HOME");
  if (const char* d = g_get_user_data_dir(); d && *d) in.user_data_dir = std::filesystem::path(d);
  return in;
}

std::expected<std::filesystem::path, std::string> resolve_data_dir(const DataDirInputs& in) {
  // An empty PELK_DATA_DIR would make every file land in the working directory: it counts
  // as unset. A value that is not valid UTF-8 counts as unset too.
  if (in.pelk_data_dir && !in.pelk_data_dir->empty() &&
      g_utf8_validate(in.pelk_data_dir->data(), static_cast<gssize>(in.pelk_data_dir->size()), nullptr)) {
    std::filesystem::path dir(*in.pelk_data_dir);
    create_all(dir);  // a later start-up step reports an unusable directory
    return dir;
  }
  if (in.home) {
    std::filesystem::path dir = std::filesystem::path(*in.home) / ".orvanel" / "pelk";
    if (create_all(dir)) return dir;
  }
  if (!in.user_data_dir) return std::unexpected(std::string("app_data_dir resolves on supported platforms"));
  std::filesystem::path dir = *in.user_data_dir / std::string(context::kIdentifier);
  create_all(dir);
  return dir;
}

}  // namespace pelk_lib::state

namespace pelk_lib {

std::optional<std::filesystem::path> resolve_icloud_dir() {
  if (const char* sync = std::getenv("PELK_SYNC_DIR"); sync && *sync) return std::filesystem::path(sync);
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME")) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return std::nullopt;
  }
  return home / "Library" / "Mobile Documents" / "com~apple~CloudDocs" / "Pelk";
}

}  // namespace pelk_lib
