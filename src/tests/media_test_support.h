// Helpers shared by the media scheme tests: a private scratch folder per test and a media-
// asset table kept in memory, standing in for the database-backed table until it exists.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "media/scheme_asset_store.h"
#include "zoq-core/ids.h"
#include "zoq-core/temp_dir.h"

namespace pelk_test {

// A fresh folder inside the process's private temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    auto root = zoq_core::temp_dir::process_temp_dir();
    EXPECT_TRUE(root.has_value());
    path_ = (*root)->dir() / ("media-" + zoq_core::ids::new_id());
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline pelk_lib::media::Bytes pattern_bytes(std::size_t n) {
  pelk_lib::media::Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
  return out;
}

inline void write_file(const std::filesystem::path& p, const pelk_lib::media::Bytes& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline pelk_lib::media::Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return pelk_lib::media::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string text(const pelk_lib::media::Bytes& b) { return std::string(b.begin(), b.end()); }

// The media-asset table in memory, with the table's rules that the schemes rely on: rows
// keyed by (kind, relative path), empty bytes refused, ranged reads of stored bytes.
class MemoryAssetStore : public pelk_lib::media::SchemeAssetStore {
 public:
  struct Row {
    pelk_lib::media::Bytes bytes;
    std::string mime;
    std::string file_name;
    std::filesystem::path origin;
  };
  using Key = std::pair<pelk_lib::media::AssetKind, std::string>;

  bool fail_reads = false;

  void put(pelk_lib::media::AssetKind kind, const std::string& rel, pelk_lib::media::Bytes bytes, std::string mime) {
    std::lock_guard lock(mutex_);
    rows_[{kind, rel}] = Row{std::move(bytes), std::move(mime), {}, {}};
  }
  std::optional<Row> row(pelk_lib::media::AssetKind kind, const std::string& rel) const {
    std::lock_guard lock(mutex_);
    auto it = rows_.find({kind, rel});
    if (it == rows_.end()) return std::nullopt;
    return it->second;
  }

  pelk_lib::media::MediaResult<std::optional<pelk_lib::media::StoredAsset>> read_asset_bytes(
      pelk_lib::media::AssetKind kind, std::string_view rel) override {
    if (fail_reads) return pelk_lib::media::media_fail(pelk_lib::media::MediaErrorKind::Store, "database is locked");
    auto r = row(kind, std::string(rel));
    if (!r) return std::optional<pelk_lib::media::StoredAsset>();
    return std::optional<pelk_lib::media::StoredAsset>(
        pelk_lib::media::StoredAsset{r->bytes, r->mime, "", r->bytes.size()});
  }
  pelk_lib::media::MediaResult<std::optional<pelk_lib::media::AssetBlobRef>> find_asset_blob_ref(
      pelk_lib::media::AssetKind kind, std::string_view rel) override {
    if (fail_reads) return pelk_lib::media::media_fail(pelk_lib::media::MediaErrorKind::Store, "database is locked");
    auto r = row(kind, std::string(rel));
    if (!r) return std::optional<pelk_lib::media::AssetBlobRef>();
    return std::optional<pelk_lib::media::AssetBlobRef>(pelk_lib::media::AssetBlobRef{r->mime, "", r->bytes.size()});
  }
  pelk_lib::media::MediaResult<std::optional<pelk_lib::media::StoredAsset>> read_asset_blob_range(
      pelk_lib::media::AssetKind kind, std::string_view rel, std::uint64_t first, std::uint64_t last) override {
    auto r = row(kind, std::string(rel));
    if (!r) return std::optional<pelk_lib::media::StoredAsset>();
    pelk_lib::media::Bytes slice(r->bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                 r->bytes.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    return std::optional<pelk_lib::media::StoredAsset>(
        pelk_lib::media::StoredAsset{std::move(slice), r->mime, "", r->bytes.size()});
  }
  pelk_lib::media::MediaResult<void> put_asset_bytes(pelk_lib::media::AssetKind kind, std::string_view rel,
                                                     std::string_view file_name, std::string_view mime,
                                                     const pelk_lib::media::Bytes& bytes,
                                                     const std::filesystem::path& origin) override {
    if (bytes.empty()) {
      return pelk_lib::media::media_fail(pelk_lib::media::MediaErrorKind::InvalidInput, "asset bytes are empty");
    }
    std::lock_guard lock(mutex_);
    rows_[{kind, std::string(rel)}] = Row{bytes, std::string(mime), std::string(file_name), origin};
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::map<Key, Row> rows_;
};

}  // namespace pelk_test
