// The extension table and the per-scheme allow-lists.
#include <gtest/gtest.h>

#include "media/content_type.h"

namespace {

using pelk_lib::media::content_type_for;

TEST(ContentTypeFor, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Clip.MP4", "video/mp4"},
      {"c1/clip.mov", "video/quicktime"},
      {"CLIP.MOV", "video/quicktime"},
      {"a.webm", "video/webm"},
      {"notes.Markdown", "text/markdown; charset=utf-8"},
      {"n.md", "text/markdown; charset=utf-8"},
      {"data.CSV", "text/csv; charset=utf-8"},
      {"photo.JPEG", "image/jpeg"},
      {"p.jpg", "image/jpeg"},
      {"a.PNG", "image/png"},
      {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},
      {".png", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"a.heic", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"dir.mp4/file", "application/octet-stream"},
      {"bad.\xff\xfe", "application/octet-stream"},
  };
  for (const auto& [name, mime] : cases) EXPECT_EQ(content_type_for(name), mime) << name;
}

TEST(ContentTypeAllowList, ComparesTheTypeOnly) {
  const pelk_lib::media::ContentTypeAllowList list{"video/mp4", "text/csv; charset=utf-8"};
  EXPECT_TRUE(list.allows("video/mp4"));
  EXPECT_TRUE(list.allows("Video/MP4; codecs=avc1"));
  EXPECT_TRUE(list.allows(" text/csv "));
  EXPECT_FALSE(list.allows("text/html"));
  EXPECT_FALSE(list.allows("video/mp4x"));
  EXPECT_FALSE(list.allows(""));
  EXPECT_FALSE(list.allows("image/svg+xml"));
}

}  // namespace
