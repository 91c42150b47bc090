#include "media/content_type.h"

#include <algorithm>
#include <array>
#include <utility>

#include "zoq-core/utf8.h"

namespace pelk_lib::media {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTable{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"csv", "text/csv; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"markdown", "text/markdown; charset=utf-8"},
}};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view content_type_for(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  // No dot, or a dot only at the start (".png" is a hidden file named png, not an extension).
  if (dot == std::string::npos || dot == 0) return kOctetStream;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.empty() || !zoq_core::utf8::valid(ext)) return kOctetStream;
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  for (const auto& [e, mime] : kTable) {
    if (e == lower) return mime;
  }
  return kOctetStream;
}

std::string mime_essence(std::string_view mime) {
  const auto semi = mime.find(';');
  std::string_view head = mime.substr(0, semi);
  while (!head.empty() && (head.front() == ' ' || head.front() == '\t')) head.remove_prefix(1);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
  std::string out(head);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

ContentTypeAllowList::ContentTypeAllowList(std::initializer_list<std::string_view> types) {
  for (auto t : types) essences_.push_back(mime_essence(t));
}

bool ContentTypeAllowList::allows(std::string_view content_type) const {
  const std::string e = mime_essence(content_type);
  return std::find(essences_.begin(), essences_.end(), e) != essences_.end();
}

}  // namespace pelk_lib::media
