// From a scheme URI's path to a file under the scheme's root, and what is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/scheme_path.h"
#include "media_test_support.h"

namespace {

using pelk_lib::media::resolve_for_scheme_root;
using pelk_lib::media::scheme_relative_path;

TEST(SchemeRelativePath, StripsTheSchemeWordAsAWholeSegment) {
  struct Case {
    const char* path;
    const char* word;
    const char* relative;
  };
  const Case cases[] = {
      {"/c1/clip.mp4", "video", "c1/clip.mp4"},
      {"/video/c1/clip.mp4", "video", "c1/clip.mp4"},
      {"//video//c1/clip.mp4", "video", "video//c1/clip.mp4"},
      {"/video", "video", ""},
      {"/image/c1/a.png", "image", "c1/a.png"},
      {"/imagex/a.png", "image", "imagex/a.png"},
      {"/videos/c1/a.mp4", "video", "videos/c1/a.mp4"},
      {"/asset/a42", "asset", "a42"},
      {"/asset/asset/a42", "asset", "asset/a42"},
      {"/c1/my%20clip.mp4", "video", "c1/my%20clip.mp4"},
      {"", "video", ""},
      {"///", "video", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scheme_relative_path(c.path, c.word), c.relative) << c.path;
}

TEST(ResolveForSchemeRoot, RefusesWithTheSegmentMessages) {
  pelk_test::ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"c1", "missing filename"},
      {"", "missing filename"},
      {"c1/sub/a.mp4", "filename must not contain slashes"},
      {"c1/", "filename is empty"},
      {"/", "missing filename"},
      {"c1/.a.mp4", "filename must not start with '.'"},
      {".c1/a.mp4", "conversationId must not start with '.'"},
      {"../a.mp4", "conversationId must not start with '.'"},
      {"c1/..", "filename must not start with '.'"},
      {"c\\1/a.mp4", "conversationId contains a forbidden character"},
      {std::string("c1/a\0b.mp4", 10), "filename contains a forbidden character"},
  };
  for (const auto& [rel, message] : cases) {
    auto r = resolve_for_scheme_root(dir.path(), rel, "videos root");
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().message, message) << rel;
  }
}

TEST(ResolveForSchemeRoot, ResolvesInsideTheRoot) {
  pelk_test::ScratchDir dir;
  auto r = resolve_for_scheme_root(dir.path(), "//c1/clip.mp4", "videos root");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, std::filesystem::canonical(dir.path()) / "c1" / "clip.mp4");
}

TEST(ResolveForSchemeRoot, RefusesLinksLeadingOutOfTheRoot) {
  pelk_test::ScratchDir dir;
  const auto root = dir.path() / "videos";
  const auto outside = dir.path() / "secret";
  pelk_test::write_file(outside / "key.mp4", pelk_test::pattern_bytes(4));
  std::filesystem::create_directories(root / "c1");
  std::filesystem::create_directory_symlink(outside, root / "linked");
  std::filesystem::create_symlink(outside / "key.mp4", root / "c1" / "key.mp4");
  pelk_test::write_file(root / "c1" / "real.mp4", pelk_test::pattern_bytes(4));
  std::filesystem::create_symlink(root / "c1" / "real.mp4", root / "c1" / "alias.mp4");

  for (const char* rel : {"linked/key.mp4", "c1/key.mp4"}) {
    auto r = resolve_for_scheme_root(root, rel, "videos root");
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().message, "resolved path escapes videos root");
  }
  // A link that stays inside the root is followed to its target.
  auto inside = resolve_for_scheme_root(root, "c1/alias.mp4", "videos root");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, std::filesystem::canonical(root / "c1" / "real.mp4"));
}

}  // namespace
