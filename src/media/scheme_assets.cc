#include "media/scheme_assets.h"

#include <mutex>
#include <system_error>

#include "media/byte_range.h"
#include "zoq-core/log.h"

namespace pelk_lib::media {

namespace {
constexpr std::string_view kTarget = "pelk_lib::media";
}

std::string_view asset_kind_name(AssetKind kind) {
  switch (kind) {
    case AssetKind::Image: return "image";
    case AssetKind::Video: return "video";
    case AssetKind::Doc: return "doc";
  }
  return "doc";
}

MediaResult<std::filesystem::path> videos_root(const MediaContext& context) {
  const std::filesystem::path root = context.data_dir / "videos";
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) return media_fail(MediaErrorKind::Io, "mkdir videos root: " + ec.message());
  return root;
}

MediaResult<std::optional<MediaResponse>> video_db_range_response(const MediaContext& context,
                                                                  std::string_view relative_path,
                                                                  const HeaderList& request_headers) {
  const MediaRequest probe{.headers = request_headers};
  const auto range_header = probe.header("Range");
  if (!range_header) return std::optional<MediaResponse>();
  if (!is_visible_ascii_header(*range_header)) return media_fail(MediaErrorKind::InvalidInput, "invalid range header");
  if (!context.asset_store) return std::optional<MediaResponse>();

  std::lock_guard lock(*context.asset_lock);
  auto found = context.asset_store->find_asset_blob_ref(AssetKind::Video, relative_path);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<MediaResponse>();
  const AssetBlobRef& ref = **found;
  const ByteRange range = parse_byte_range(*range_header, ref.size);
  if (range.outcome == ByteRange::Outcome::None) return std::optional<MediaResponse>();
  if (range.outcome == ByteRange::Outcome::Unsatisfiable) {
    return std::optional<MediaResponse>(video_range_not_satisfiable_response(ref.size));
  }
  auto read = context.asset_store->read_asset_blob_range(AssetKind::Video, relative_path, range.first, range.last);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::optional<MediaResponse>();
  return std::optional<MediaResponse>(
      video_partial_response(ref.mime, ref.size, range.first, range.last, std::move((*read)->bytes)));
}

void cache_scheme_asset(const MediaContext& context, AssetKind kind, std::string_view relative_path,
                        std::string_view mime, const Bytes& bytes, const std::filesystem::path& origin) {
  if (!context.asset_store) return;
  std::string_view file_name = relative_path;
  if (const auto slash = relative_path.rfind('/'); slash != std::string_view::npos) {
    file_name = relative_path.substr(slash + 1);
  }
  if (file_name.empty()) file_name = "asset";
  MediaResult<void> put;
  if (bytes.empty()) {
    put = media_fail(MediaErrorKind::InvalidInput, "asset bytes are empty");
  } else {
    std::lock_guard lock(*context.asset_lock);
    put = context.asset_store->put_asset_bytes(kind, relative_path, file_name, mime, bytes, origin);
  }
  if (!put) {
    zoq_core::log::warn(kTarget, "asset cache import failed err=\"{}\" relative_path=\"{}\"", put.error().display(),
                        relative_path);
  }
}

}  // namespace pelk_lib::media
