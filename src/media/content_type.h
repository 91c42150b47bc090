// MIME types of served media: the extension table every scheme uses, and the per-scheme
// list of types a scheme may answer with, so that a stored or received MIME text can never
// make the web view treat media bytes as a document or script.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pelk_lib::media {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The MIME type for a file name's extension (ASCII case-insensitive); unknown or missing
// extensions give "application/octet-stream".
std::string_view content_type_for(const std::filesystem::path& path);

// The type of a MIME text without parameters, trimmed and in lower case:
// "Text/CSV; charset=utf-8" gives "text/csv".
std::string mime_essence(std::string_view mime);

class ContentTypeAllowList {
 public:
  ContentTypeAllowList(std::initializer_list<std::string_view> types);
  // Whether a Content-Type value names one of the allowed types (parameters ignored).
  bool allows(std::string_view content_type) const;

 private:
  std::vector<std::string> essences_;
};

}  // namespace pelk_lib::media
