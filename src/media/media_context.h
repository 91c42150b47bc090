// The process state the media schemes read: the data directory, the folder the user's
// sync tool keeps in step, and the media-asset table behind its lock. The shell builds one
// and hands it to the media server; every scheme body gets it by reference.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "media/scheme_asset_store.h"

namespace pelk_lib::media {

struct MediaContext {
  std::filesystem::path data_dir;
  // The synchronised folder (the iCloud Drive copy); nothing when none is known.
  std::optional<std::filesystem::path> sync_dir;
  // The media-asset table; nothing until the database is open.
  std::shared_ptr<SchemeAssetStore> asset_store;
  // Serialises every access of the schemes to the media-asset table. Taken alone, never
  // nested, and released before any file is written.
  std::shared_ptr<std::mutex> asset_lock = std::make_shared<std::mutex>();
};

// The data directory's "videos" folder, created when missing.
MediaResult<std::filesystem::path> videos_root(const MediaContext& context);

}  // namespace pelk_lib::media
