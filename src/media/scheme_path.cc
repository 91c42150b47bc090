#include "media/scheme_path.h"

#include <fmt/format.h>

#include <system_error>

namespace pelk_lib::media {
namespace {

// Whether `path` lies inside `root`: both are absolute and without "." or ".." segments.
bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root that ends in "/"
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

}  // namespace

std::string scheme_relative_path(std::string_view uri_path, std::string_view word) {
  std::string_view rest = uri_path;
  if (rest.size() > word.size() && rest.front() == '/' && rest.substr(1, word.size()) == word) {
    const std::string_view after = rest.substr(1 + word.size());
    // Only a whole segment is the scheme's word: "/imagex/a.png" keeps its "imagex".
    if (after.empty() || after.front() == '/') rest = after;
  }
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(rest);
}

MediaResult<void> validate_segment(std::string_view segment, std::string_view label) {
  if (segment.empty()) return media_fail(MediaErrorKind::InvalidInput, fmt::format("{} is empty", label));
  if (segment.front() == '.') {
    return media_fail(MediaErrorKind::InvalidInput, fmt::format("{} must not start with '.'", label));
  }
  for (char c : segment) {
    if (c == '\0' || c == '/' || c == '\\') {
      return media_fail(MediaErrorKind::InvalidInput, fmt::format("{} contains a forbidden character", label));
    }
  }
  return {};
}

MediaResult<std::filesystem::path> resolve_for_scheme_root(const std::filesystem::path& root,
                                                          std::string_view relative,
                                                          std::string_view root_label) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  const auto slash = relative.find('/');
  if (slash == std::string_view::npos) return media_fail(MediaErrorKind::InvalidInput, "missing filename");
  const std::string_view conversation_id = relative.substr(0, slash);
  const std::string_view filename = relative.substr(slash + 1);
  if (filename.find('/') != std::string_view::npos) {
    return media_fail(MediaErrorKind::InvalidInput, "filename must not contain slashes");
  }
  if (auto ok = validate_segment(conversation_id, "conversationId"); !ok) return std::unexpected(ok.error());
  if (auto ok = validate_segment(filename, "filename"); !ok) return std::unexpected(ok.error());

  const auto escapes = [&] {
    return media_fail(MediaErrorKind::InvalidInput, fmt::format("resolved path escapes {}", root_label));
  };
  std::error_code ec;
  const std::filesystem::path real_root = std::filesystem::weakly_canonical(root, ec);
  if (ec) return escapes();
  // Links inside the root (a conversation folder or file that is a symbolic link) are
  // followed here; a target outside the root is refused like a ".." would be.
  const std::filesystem::path joined =
      std::filesystem::weakly_canonical(real_root / std::string(conversation_id) / std::string(filename), ec);
  if (ec || !is_inside(real_root, joined) || joined == real_root) return escapes();
  return joined;
}

}  // namespace pelk_lib::media
