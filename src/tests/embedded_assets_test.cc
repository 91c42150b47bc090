#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "context/embedded_assets.h"

namespace {

using namespace pelk_lib::context;

std::string compress(const std::string& s) {
  std::size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                    reinterpret_cast<const uint8_t*>(s.data()), &n, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(n);
  return out;
}

// A small table of our own, so that the answering rules are checked on known content.
class AssetTable : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!DOCTYPE html><p>entry</p>");
    add("/assets/index-Ab3_x-9Z.js", "export const x = 1;");
    add("/assets/main.css", "body{}");
    add("/about.html", "<p>about</p>");
    add("/docs/index.html", "<p>docs</p>");
    add("/assets/broken.js", "");
    stored_.back() = "not brotli at all";
    std::vector<AssetRecord> records;
    for (std::size_t i = 0; i < paths_.size(); ++i)
      records.push_back({paths_[i].c_str(), reinterpret_cast<const unsigned char*>(stored_[i].data()), stored_[i].size()});
    assets_ = std::make_unique<EmbeddedAssets>(records, std::vector<std::string>{"'sha256-h'"},
                                               std::unordered_map<std::string, std::vector<std::string>>{{"/index.html", {}}});
  }
  void add(std::string path, const std::string& body) {
    paths_.push_back(std::move(path));
    stored_.push_back(compress(body));
  }
  std::vector<std::string> paths_, stored_;
  std::unique_ptr<EmbeddedAssets> assets_;
};

TEST_F(AssetTable, RequestsAndFallbacks) {
  struct Case {
    std::string uri;
    std::string body;
    std::string type;
    bool policy;
  };
  const std::vector<Case> cases = {
      {"pelk://localhost", "<!DOCTYPE html><p>entry</p>", "text/html", true},
      {"pelk://localhost/", "<!DOCTYPE html><p>entry</p>", "text/html", true},
      {"pelk://localhost/index.html?x=1#top", "<!DOCTYPE html><p>entry</p>", "text/html", true},
      {"pelk://localhost/assets/index-Ab3_x-9Z.js", "export const x = 1;", "text/javascript", false},
      {"pelk://localhost/assets/index-Ab3%5Fx%2D9Z.js", "export const x = 1;", "text/javascript", false},
      {"pelk://localhost/assets/main.css/", "body{}", "text/css", false},
      {"pelk://localhost/about", "<p>about</p>", "text/html", true},
      {"pelk://localhost/docs", "<p>docs</p>", "text/html", true},
      {"pelk://localhost/index", "<!DOCTYPE html><p>entry</p>", "text/html", true},
      // Routes of the UI and undecodable entries fall back to the entry page.
      {"pelk://localhost/conversations/42", "<!DOCTYPE html><p>entry</p>", "text/html", true},
      {"pelk://localhost/assets/broken.js", "<!DOCTYPE html><p>entry</p>", "text/html", true},
      {"pelk://localhost/%ff%fe", "<!DOCTYPE html><p>entry</p>", "text/html", true},
  };
  for (const auto& c : cases) {
    const auto a = answer_asset_request(*assets_, c.uri);
    EXPECT_EQ(a.status, 200) << c.uri;
    EXPECT_EQ(a.body, c.body) << c.uri;
    EXPECT_EQ(a.content_type, c.type) << c.uri;
    EXPECT_EQ(a.content_security_policy.has_value(), c.policy) << c.uri;
    EXPECT_EQ(a.allow_origin, "pelk://localhost") << c.uri;
  }
}

TEST_F(AssetTable, MissingEntryPageIsAServerError) {
  EmbeddedAssets empty({}, {}, {});
  const auto a = answer_asset_request(empty, "pelk://localhost/whatever");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.content_type, "text/plain");
  EXPECT_FALSE(a.body.empty());
}

TEST(Brotli, RejectsTruncatedAndForeignStreams) {
  const std::string text(100000, 'z');
  const std::string packed = compress(text + "tail");
  auto whole = brotli_decompress(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, text + "tail");
  EXPECT_FALSE(brotli_decompress(reinterpret_cast<const unsigned char*>(packed.data()), packed.size() - 3));
  const std::string junk = "plain text";
  EXPECT_FALSE(brotli_decompress(reinterpret_cast<const unsigned char*>(junk.data()), junk.size()));
}

// The table built from the front end: the entry page and the main module are there, and
// every script asset has its hash.
TEST(BuiltInAssets, HoldTheFrontEndBuild) {
  const auto& assets = EmbeddedAssets::built_in();
  auto index = assets.get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->starts_with("<!DOCTYPE html>"));
  EXPECT_NE(index->find("src=\"/assets/main.js\""), std::string::npos);
  EXPECT_EQ(index->find("<script>"), std::string::npos) << "the entry page must carry no inline script";
  std::size_t scripts = 0;
  for (const auto& r : assets.enumerate()) {
    EXPECT_TRUE(assets.get(r.path)) << r.path;
    if (std::string_view(r.path).ends_with(".js")) ++scripts;
  }
  EXPECT_EQ(scripts, assets.script_hashes().size());
  EXPECT_TRUE(assets.get("/assets/main.js"));
}

}  // namespace
