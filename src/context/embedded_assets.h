// The web UI built into the program as a table of brotli-compressed files, and how a
// request of the web view for the asset origin is answered from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelk_lib::context {

struct AssetRecord {
  const char* path;  // absolute, case-sensitive: "/index.html", "/assets/..."
  const unsigned char* data;
  std::size_t size;  // stored (compressed) length
};

class EmbeddedAssets {
 public:
  // The table generated from the front-end build at build time.
  static const EmbeddedAssets& built_in();

  EmbeddedAssets(std::vector<AssetRecord> records, std::vector<std::string> script_hashes,
                 std::unordered_map<std::string, std::vector<std::string>> inline_script_hashes);

  // The uncompressed bytes of the entry at `path`; nothing when absent or undecodable.
  std::optional<std::string> get(std::string_view path) const;
  // The script-asset hashes followed by the page's inline-script hashes.
  std::vector<std::string> script_hashes_for_page(std::string_view path) const;
  const std::vector<AssetRecord>& enumerate() const { return records_; }
  const std::vector<std::string>& script_hashes() const { return script_hashes_; }

 private:
  std::vector<AssetRecord> records_;
  std::unordered_map<std::string_view, std::size_t> by_path_;
  std::vector<std::string> script_hashes_;
  std::unordered_map<std::string, std::vector<std::string>> inline_script_hashes_;
};

// Decompresses a brotli stream; nothing when it is not a complete valid stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML pages only
  std::string allow_origin;                            // Access-Control-Allow-Origin
};

// Answers one request URI of the asset origin: path normalisation, the fallbacks to
// ".html", "/index.html" and the entry page, the content type and the page's policy.
AssetAnswer answer_asset_request(const EmbeddedAssets& assets, std::string_view uri);

// The content type for a file name's extension.
std::string_view content_type_for(std::string_view path);

}  // namespace pelk_lib::context
