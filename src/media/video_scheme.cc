#include "media/video_scheme.h"

#include <mutex>

#include "media/media_files.h"
#include "media/scheme_assets.h"
#include "media/scheme_path.h"
#include "zoq-core/log.h"

namespace pelk_lib::media {
namespace {

constexpr std::string_view kTarget = "pelk_lib::media::video";

}  // namespace

const ContentTypeAllowList& video_content_types() {
  static const ContentTypeAllowList list{"video/mp4", "video/quicktime", "video/webm"};
  return list;
}

std::optional<UncachedVideo> read_uncached_video_asset(const MediaContext& context, std::string_view relative_path,
                                                       const std::filesystem::path& local_path) {
  if (context.asset_store) {
    MediaResult<std::optional<StoredAsset>> stored;
    {
      std::lock_guard lock(*context.asset_lock);
      stored = context.asset_store->read_asset_bytes(AssetKind::Video, relative_path);
    }
    if (stored && *stored) {
      StoredAsset asset = std::move(**stored);
      if (auto ok = write_scheme_cache_file(local_path, asset.bytes); !ok) {
        zoq_core::log::warn(kTarget, "pelk-video: DB cache restore failed err=\"{}\" relative_path=\"{}\"",
                            ok.error().display(), relative_path);
      }
      return UncachedVideo{std::move(asset.bytes), std::move(asset.mime)};
    }
    if (!stored) {
      zoq_core::log::warn(kTarget, "pelk-video: DB read failed err=\"{}\" relative_path=\"{}\"",
                          stored.error().display(), relative_path);
    }
  }

  if (!context.sync_dir) return std::nullopt;
  auto sync_path = resolve_for_scheme_root(*context.sync_dir / "videos", relative_path, "videos root");
  if (!sync_path) return std::nullopt;
  auto bytes = read_whole_file(*sync_path);
  if (!bytes) {
    zoq_core::log::warn(kTarget, "pelk-video: iCloud full read failed err=\"{}\" relative_path=\"{}\"",
                        bytes.error().display(), relative_path);
    return std::nullopt;
  }
  if (bytes->empty()) return std::nullopt;
  const std::string mime(content_type_for(*sync_path));
  cache_scheme_asset(context, AssetKind::Video, relative_path, mime, *bytes, *sync_path);
  if (auto ok = write_scheme_cache_file(local_path, *bytes); !ok) {
    zoq_core::log::warn(kTarget, "pelk-video: iCloud cache restore failed err=\"{}\" relative_path=\"{}\"",
                        ok.error().display(), relative_path);
  }
  return UncachedVideo{std::move(*bytes), mime};
}

MediaResponse serve_pelk_video(const MediaContext& context, const MediaRequest& request) {
  const std::string& raw_path = request.path;
  const std::string relative = scheme_relative_path(raw_path, "video");

  auto root = videos_root(context);
  auto local = root ? resolve_for_scheme_root(*root, relative, "videos root") : std::unexpected(root.error());
  if (!local) {
    zoq_core::log::warn(kTarget, "pelk-video: rejected path err=\"{}\" raw_path=\"{}\"", local.error().display(),
                        raw_path);
    return bad_request();
  }
  const std::string mime(content_type_for(*local));

  auto ranged = video_file_range_response(request.headers, *local, mime);
  if (ranged && *ranged) return std::move(**ranged);
  if (!ranged && ranged.error().kind != MediaErrorKind::NotFound) {
    zoq_core::log::warn(kTarget, "pelk-video: range file read failed err=\"{}\" raw_path=\"{}\"",
                        ranged.error().display(), raw_path);
  }

  auto whole = read_whole_file(*local);
  if (whole) {
    cache_scheme_asset(context, AssetKind::Video, relative, mime, *whole, *local);
    return video_bytes_response(request.headers, mime, std::move(*whole));
  }
  if (whole.error().kind != MediaErrorKind::NotFound) {
    zoq_core::log::warn(kTarget, "pelk-video: read failed err=\"{}\"", whole.error().display());
  }

  if (auto found = read_uncached_video_asset(context, relative, *local)) {
    return video_bytes_response(request.headers, found->mime, std::move(found->bytes));
  }
  return not_found();
}

}  // namespace pelk_lib::media
