// The media-asset table as a scheme source: ranged answers from a stored video and the
// import of served bytes.
#include <gtest/gtest.h>

#include "media/scheme_assets.h"
#include "media_test_support.h"

namespace {

using pelk_lib::media::AssetKind;
using pelk_lib::media::MediaContext;
using pelk_lib::media::video_db_range_response;

TEST(VideoDbRangeResponse, AnswersFromTheStoredVideo) {
  auto store = std::make_shared<pelk_test::MemoryAssetStore>();
  const auto content = pelk_test::pattern_bytes(1000);
  store->put(AssetKind::Video, "c1/v.mp4", content, "video/webm");
  store->put(AssetKind::Image, "c1/i.png", content, "image/png");
  const MediaContext context{.data_dir = {}, .sync_dir = {}, .asset_store = store};

  auto ranged = video_db_range_response(context, "c1/v.mp4", {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(ranged && *ranged);
  EXPECT_EQ((*ranged)->status, 206);
  EXPECT_EQ((*ranged)->header("Content-Type").value_or(""), "video/webm");
  EXPECT_EQ((*ranged)->header("Content-Range").value_or(""), "bytes 100-199/1000");
  EXPECT_EQ((*ranged)->body, pelk_lib::media::Bytes(content.begin() + 100, content.begin() + 200));

  auto unsat = video_db_range_response(context, "c1/v.mp4", {{"Range", "bytes=1000-"}});
  ASSERT_TRUE(unsat && *unsat);
  EXPECT_EQ((*unsat)->status, 416);

  struct NoAnswer {
    const char* name;
    std::string rel;
    pelk_lib::media::HeaderList headers;
  };
  const NoAnswer none[] = {
      {"no Range header", "c1/v.mp4", {}},
      {"blank Range", "c1/v.mp4", {{"Range", "  "}}},
      {"nothing stored", "c1/missing.mp4", {{"Range", "bytes=0-1"}}},
      {"only the video kind is looked up", "c1/i.png", {{"Range", "bytes=0-1"}}},
  };
  for (const auto& c : none) {
    auto r = video_db_range_response(context, c.rel, c.headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_FALSE(*r) << c.name;
  }

  auto bad = video_db_range_response(context, "c1/v.mp4", {{"Range", "bytes=\x7f"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid range header");
  store->fail_reads = true;
  EXPECT_FALSE(video_db_range_response(context, "c1/v.mp4", {{"Range", "bytes=0-1"}}));
}

TEST(CacheSchemeAsset, ImportsUnderTheLastSegmentsName) {
  auto store = std::make_shared<pelk_test::MemoryAssetStore>();
  const MediaContext context{.data_dir = {}, .sync_dir = {}, .asset_store = store};
  pelk_lib::media::cache_scheme_asset(context, AssetKind::Doc, "c1/notes.md", "text/markdown", {1, 2}, "/o/notes.md");
  pelk_lib::media::cache_scheme_asset(context, AssetKind::Doc, "c1/", "text/plain", {3}, "/o/x");
  pelk_lib::media::cache_scheme_asset(context, AssetKind::Doc, "c1/empty.md", "text/markdown", {}, "/o/empty.md");
  EXPECT_EQ(store->row(AssetKind::Doc, "c1/notes.md")->file_name, "notes.md");
  EXPECT_EQ(store->row(AssetKind::Doc, "c1/notes.md")->origin, "/o/notes.md");
  EXPECT_EQ(store->row(AssetKind::Doc, "c1/")->file_name, "asset");
  EXPECT_FALSE(store->row(AssetKind::Doc, "c1/empty.md"));
}

}  // namespace
