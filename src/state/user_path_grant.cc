#include "state/user_path_grant.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

namespace pelk_lib::state {
namespace {

std::mutex g_process_mu;
std::filesystem::path g_process_data_dir;

}  // namespace

std::optional<std::filesystem::path> canonical_user_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path p(path);
  if (!p.is_absolute()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(p, ec);
  if (ec || out.empty()) return std::nullopt;
  // A trailing separator names the same place; keep one spelling for comparisons.
  if (!out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  if (outer.empty()) return false;
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool ChosenPaths::add(const std::filesystem::path& path, ChosenKind kind) {
  auto canonical = canonical_user_path(path.native());
  if (!canonical) return false;
  std::lock_guard lock(mu_);
  auto& list = kind == ChosenKind::File ? files_ : folders_;
  if (std::find(list.begin(), list.end(), *canonical) == list.end()) list.push_back(std::move(*canonical));
  return true;
}

bool ChosenPaths::covers(const std::filesystem::path& p) const {
  std::lock_guard lock(mu_);
  if (std::find(files_.begin(), files_.end(), p) != files_.end()) return true;
  return std::any_of(folders_.begin(), folders_.end(), [&](const auto& f) { return is_within(p, f); });
}

std::shared_ptr<ChosenPaths> process_chosen_paths() {
  static const auto paths = std::make_shared<ChosenPaths>();
  return paths;
}

UserPathGrant::UserPathGrant(const std::filesystem::path& data_dir, std::shared_ptr<const ChosenPaths> chosen)
    : chosen_(std::move(chosen)) {
  if (!data_dir.empty()) {
    // The data directory is trusted as configured, links in its own path included; what
    // lies inside it is still resolved before the comparison.
    if (auto c = canonical_user_path(std::filesystem::absolute(data_dir).native())) data_dir_ = std::move(*c);
  }
}

std::expected<std::filesystem::path, error::CommandError> UserPathGrant::check(std::string_view path) const {
  if (path.empty()) return std::unexpected(error::CommandError::invalid_input("path is empty"));
  auto canonical = canonical_user_path(path);
  if (canonical) {
    if (is_within(*canonical, data_dir_)) return *canonical;
    if (chosen_ && chosen_->covers(*canonical)) return *canonical;
  }
  return std::unexpected(error::CommandError::invalid_input(fmt::format("path not allowed: {}", path)));
}

UserPathGrant UserPathGrant::process() {
  std::filesystem::path dir;
  {
    std::lock_guard lock(g_process_mu);
    dir = g_process_data_dir;
  }
  return UserPathGrant(dir, process_chosen_paths());
}

void UserPathGrant::install_process_data_dir(const std::filesystem::path& data_dir) {
  std::lock_guard lock(g_process_mu);
  g_process_data_dir = data_dir;
}

}  // namespace pelk_lib::state
