// The video scheme over real files: local, media-asset table and synchronised folder, with
// the frame's rules (allow-listed types, nosniff) applied by the media server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "media/media_files.h"
#include "media/media_server.h"
#include "media/video_scheme.h"
#include "media_test_support.h"

namespace {

using pelk_lib::media::AssetKind;
using pelk_lib::media::Bytes;
using pelk_lib::media::MediaContext;
using pelk_lib::media::MediaRequest;
using pelk_lib::media::MediaResponse;
using pelk_lib::media::MediaServer;

class VideoScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<pelk_test::MemoryAssetStore>();
    MediaContext context;
    context.data_dir = scratch.path() / "data";
    context.sync_dir = scratch.path() / "sync";
    context.asset_store = store;
    auto started = MediaServer::start(context, pelk_lib::media::default_media_schemes(), {.start_loopback = false});
    ASSERT_TRUE(started);
    server = *started;
  }

  MediaResponse get(const std::string& path, std::optional<std::string> range = std::nullopt) {
    MediaRequest r;
    r.path = path;
    if (range) r.headers.emplace_back("Range", *range);
    return server->serve("pelk-video", r);
  }

  std::filesystem::path local(const std::string& rel) { return scratch.path() / "data" / "videos" / rel; }
  std::filesystem::path synced(const std::string& rel) { return scratch.path() / "sync" / "videos" / rel; }

  pelk_test::ScratchDir scratch;
  std::shared_ptr<pelk_test::MemoryAssetStore> store;
  std::shared_ptr<MediaServer> server;
};

TEST_F(VideoScheme, LocalFileByRangeAndWhole) {
  const Bytes content = pelk_test::pattern_bytes(1000);
  pelk_test::write_file(local("c1/clip.mp4"), content);

  const auto ranged = get("/c1/clip.mp4", "bytes=0-1");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("Content-Range").value_or(""), "bytes 0-1/1000");
  EXPECT_EQ(ranged.body, Bytes(content.begin(), content.begin() + 2));
  EXPECT_FALSE(store->row(AssetKind::Video, "c1/clip.mp4")) << "a ranged read imports nothing";

  const auto whole = get("/video/c1/clip.mp4");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content);
  EXPECT_EQ(whole.header("Content-Type").value_or(""), "video/mp4");
  EXPECT_EQ(whole.header("X-Content-Type-Options").value_or(""), "nosniff");
  const auto row = store->row(AssetKind::Video, "c1/clip.mp4");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->bytes, content);
  EXPECT_EQ(row->mime, "video/mp4");
  EXPECT_EQ(row->file_name, "clip.mp4");
  EXPECT_EQ(row->origin, std::filesystem::canonical(local("c1/clip.mp4")));

  EXPECT_EQ(get("/c1/clip.mp4", "bytes=5000-").status, 416);
}

TEST_F(VideoScheme, UpperCaseExtensionServedAsItsType) {
  pelk_test::write_file(local("c1/CLIP.MOV"), pelk_test::pattern_bytes(10));
  const auto r = get("/c1/CLIP.MOV");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "video/quicktime");
}

TEST_F(VideoScheme, RefusedPaths) {
  for (const char* path : {"/c1", "/.hidden/clip.mp4", "/c\\1/clip.mp4", "/c1/sub/clip.mp4", "/video/../x/clip.mp4"}) {
    const auto r = get(path);
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_EQ(pelk_test::text(r.body), "bad request");
  }
}

TEST_F(VideoScheme, PercentEncodingIsLookedUpAsWritten) {
  pelk_test::write_file(local("c1/my%20clip.mp4"), pelk_test::pattern_bytes(3));
  EXPECT_EQ(get("/c1/my%20clip.mp4").status, 200);
  EXPECT_EQ(get("/c1/my clip.mp4").status, 404);
}

TEST_F(VideoScheme, TypesOutsideTheAllowListAreRefused) {
  pelk_test::write_file(local("c1/page.html"), Bytes{'<', 'h', '>'});
  const auto r = get("/c1/page.html");
  EXPECT_EQ(r.status, 415);
  EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff");
  // A MIME text stored in the table is held to the same list.
  store->put(AssetKind::Video, "c1/x.mp4", pelk_test::pattern_bytes(5), "text/html");
  EXPECT_EQ(get("/c1/x.mp4").status, 415);
}

TEST_F(VideoScheme, FromTheAssetTableIsRestoredToDisk) {
  const Bytes content = pelk_test::pattern_bytes(300);
  store->put(AssetKind::Video, "c2/stored.mp4", content, "video/webm");
  const auto r = get("/c2/stored.mp4", "bytes=10-19");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "video/webm");
  EXPECT_EQ(r.body, Bytes(content.begin() + 10, content.begin() + 20));
  EXPECT_EQ(pelk_test::read_file(local("c2/stored.mp4")), content);
  for (const auto& e : std::filesystem::directory_iterator(local("c2"))) {
    EXPECT_EQ(e.path().filename(), "stored.mp4") << "temporary file left behind";
  }
}

TEST_F(VideoScheme, FromTheSyncFolderIsImportedAndRestored) {
  const Bytes content = pelk_test::pattern_bytes(64);
  pelk_test::write_file(synced("c3/far.webm"), content);
  const auto r = get("/c3/far.webm");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "video/webm");
  EXPECT_EQ(r.body, content);
  EXPECT_EQ(pelk_test::read_file(local("c3/far.webm")), content);
  const auto row = store->row(AssetKind::Video, "c3/far.webm");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->origin, synced("c3/far.webm"));
}

TEST_F(VideoScheme, EmptySyncCopyAndNothingAnywhereAreNotFound) {
  pelk_test::write_file(synced("c4/empty.mp4"), {});
  EXPECT_EQ(get("/c4/empty.mp4").status, 404);
  const auto r = get("/c4/nowhere.mp4");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(pelk_test::text(r.body), "not found");
}

TEST_F(VideoScheme, TableFailureFallsThroughToTheSyncFolder) {
  store->fail_reads = true;
  pelk_test::write_file(synced("c5/a.mp4"), pelk_test::pattern_bytes(8));
  EXPECT_EQ(get("/c5/a.mp4").status, 200);
}

TEST_F(VideoScheme, EmptyLocalFileIsServedButNotImported) {
  pelk_test::write_file(local("c6/empty.mp4"), {});
  const auto r = get("/c6/empty.mp4");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length").value_or(""), "0");
  EXPECT_FALSE(store->row(AssetKind::Video, "c6/empty.mp4"));
}

TEST_F(VideoScheme, LinkOutOfTheVideosFolderIsRefused) {
  pelk_test::write_file(scratch.path() / "private" / "secret.mp4", pelk_test::pattern_bytes(8));
  std::filesystem::create_directories(local("c7"));
  std::filesystem::create_symlink(scratch.path() / "private" / "secret.mp4", local("c7/secret.mp4"));
  EXPECT_EQ(get("/c7/secret.mp4").status, 400);
  EXPECT_EQ(get("/c7/secret.mp4", "bytes=0-1").status, 400);
}

TEST(VideoSchemeFrame, UnknownSchemeAndStoppedServer) {
  pelk_test::ScratchDir scratch;
  auto server = MediaServer::start(MediaContext{.data_dir = scratch.path()}, pelk_lib::media::default_media_schemes(),
                                   {.start_loopback = false});
  ASSERT_TRUE(server);
  EXPECT_EQ((*server)->serve("pelk-nothing", MediaRequest{}).status, 404);
  (*server)->stop();
  int status = 0;
  (*server)->spawn("pelk-video", MediaRequest{}, [&](MediaResponse r) { status = r.status; });
  EXPECT_EQ(status, 503);
}

TEST(MediaFiles, RangeReaderErrors) {
  pelk_test::ScratchDir scratch;
  const auto file = scratch.path() / "a.mp4";
  pelk_test::write_file(file, pelk_test::pattern_bytes(10));
  using pelk_lib::media::MediaErrorKind;

  auto bad_header = pelk_lib::media::video_file_range_response({{"Range", "bytes=0-\x80"}}, file, "video/mp4");
  ASSERT_FALSE(bad_header);
  EXPECT_EQ(bad_header.error().message, "invalid range header");

  auto missing = pelk_lib::media::video_file_range_response({{"Range", "bytes=0-1"}}, scratch.path() / "b.mp4", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, MediaErrorKind::NotFound);

  auto none = pelk_lib::media::video_file_range_response({}, file, "video/mp4");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto past_end = pelk_lib::media::read_file_range(file, 5, 20);
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error().kind, MediaErrorKind::UnexpectedEof);
  auto reversed = pelk_lib::media::read_file_range(file, 5, 4);
  ASSERT_FALSE(reversed);
  EXPECT_EQ(reversed.error().message, "invalid range");
}

TEST(MediaFiles, UnreadableFileIsAnIoErrorNotAMissingOne) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  pelk_test::ScratchDir scratch;
  const auto file = scratch.path() / "videos" / "c1" / "locked.mp4";
  pelk_test::write_file(file, pelk_test::pattern_bytes(10));
  ::chmod(file.c_str(), 0);
  auto r = pelk_lib::media::read_whole_file(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, pelk_lib::media::MediaErrorKind::Io);
}

TEST(MediaFiles, CacheFileNamesAndAtomicRestore) {
  pelk_test::ScratchDir scratch;
  const auto tmp = pelk_lib::media::scheme_cache_tmp_path("/v/c1/clip.mp4");
  EXPECT_EQ(tmp.parent_path(), "/v/c1");
  EXPECT_TRUE(tmp.filename().string().starts_with("clip.pelk-cache." + std::to_string(::getpid()) + "."));
  EXPECT_TRUE(tmp.filename().string().ends_with(".tmp"));
  EXPECT_TRUE(pelk_lib::media::scheme_cache_tmp_path("/v/c1/clip").filename().string().starts_with("clip.pelk-cache."));

  const auto target = scratch.path() / "new" / "dir" / "clip.mp4";
  ASSERT_TRUE(pelk_lib::media::write_scheme_cache_file(target, pelk_test::pattern_bytes(7)));
  ASSERT_TRUE(pelk_lib::media::write_scheme_cache_file(target, pelk_test::pattern_bytes(9)));
  EXPECT_EQ(pelk_test::read_file(target), pelk_test::pattern_bytes(9));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

}  // namespace
