// What the media schemes need of the media-asset table: whole and ranged reads of a stored
// asset and the import of served bytes. The database-backed store implements this; the
// schemes only ever reach the table through it, under the shared asset lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/media_error.h"
#include "media/media_response.h"

namespace pelk_lib::media {

enum class AssetKind { Image, Video, Doc };

std::string_view asset_kind_name(AssetKind kind);

// An asset as read from the table; a ranged read carries only the bytes of that range.
struct StoredAsset {
  Bytes bytes;
  std::string mime;
  std::string sha256;
  std::uint64_t size = 0;
};

// Where a stored asset's bytes are, without reading them.
struct AssetBlobRef {
  std::string mime;  // "application/octet-stream" when none is stored
  std::string sha256;
  std::uint64_t size = 0;
};

class SchemeAssetStore {
 public:
  virtual ~SchemeAssetStore() = default;

  virtual MediaResult<std::optional<StoredAsset>> read_asset_bytes(AssetKind kind, std::string_view relative_path) = 0;
  virtual MediaResult<std::optional<AssetBlobRef>> find_asset_blob_ref(AssetKind kind,
                                                                      std::string_view relative_path) = 0;
  // Bytes first..last (inclusive) of the stored asset; nothing when it is gone.
  virtual MediaResult<std::optional<StoredAsset>> read_asset_blob_range(AssetKind kind, std::string_view relative_path,
                                                                       std::uint64_t first, std::uint64_t last) = 0;
  // Ensures the table and upserts the row keyed by (kind, relative path); empty bytes are
  // refused.
  virtual MediaResult<void> put_asset_bytes(AssetKind kind, std::string_view relative_path,
                                            std::string_view file_name, std::string_view mime, const Bytes& bytes,
                                            const std::filesystem::path& origin) = 0;
};

}  // namespace pelk_lib::media
