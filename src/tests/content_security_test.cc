#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "context/content_security.h"
#include "context/embedded_assets.h"

namespace {

using namespace pelk_lib::context;

TEST(ContentSecurity, ParseAndAppendHashes) {
  struct Case {
    const char* name;
    std::string policy;
    std::vector<std::string> hashes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"appends after the existing sources", "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'",
       {"'sha256-a'", "'sha256-b'"}, "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-a' 'sha256-b'"},
      {"adds 'self' when the directive lacks it", "script-src 'wasm-unsafe-eval'", {"'sha256-a'"},
       "script-src 'wasm-unsafe-eval' 'self' 'sha256-a'"},
      {"creates a missing directive", "default-src 'self'", {"'sha256-a'"},
       "default-src 'self'; script-src 'self' 'sha256-a'"},
      {"nothing to add leaves the policy as it was", "script-src 'wasm-unsafe-eval'", {},
       "script-src 'wasm-unsafe-eval'"},
      {"blank parts and extra spaces are tidied", " img-src  'self'   data: ;; script-src 'self' ", {"'sha256-x'"},
       "img-src 'self' data:; script-src 'self' 'sha256-x'"},
  };
  for (const auto& c : cases) {
    auto p = ContentSecurityPolicy::parse(c.policy);
    p.append_sources("script-src", c.hashes);
    EXPECT_EQ(p.to_string(), c.expected) << c.name;
  }
}

TEST(ContentSecurity, ConfiguredPolicyDirectives) {
  const auto p = ContentSecurityPolicy::parse(configured_policy());
  std::vector<std::string> names;
  for (const auto& d : p.directives()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "img-src", "media-src", "connect-src", "style-src",
                                             "font-src", "script-src", "worker-src"}));
  EXPECT_EQ(p.find("script-src")->sources, (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'"}));
  EXPECT_EQ(p.find("style-src")->sources, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  // Every custom scheme is named both bare and with "://*" under its directive.
  for (auto [dir, scheme] : std::vector<std::pair<std::string, std::string>>{{"img-src", "pelk-image"},
                                                                             {"img-src", "pelk-thumb"},
                                                                             {"img-src", "pelk-note-image"},
                                                                             {"media-src", "pelk-video"},
                                                                             {"media-src", "pelk-note-video"},
                                                                             {"connect-src", "pelk-doc"},
                                                                             {"connect-src", "pelk-note-file"}}) {
    const auto& s = p.find(dir)->sources;
    EXPECT_NE(std::find(s.begin(), s.end(), scheme + ":"), s.end()) << dir << " " << scheme;
    EXPECT_NE(std::find(s.begin(), s.end(), scheme + "://*"), s.end()) << dir << " " << scheme;
  }
  // A video from an arbitrary HTTPS host is not a media source.
  const auto& media = p.find("media-src")->sources;
  EXPECT_EQ(std::find(media.begin(), media.end(), "https:"), media.end());
}

TEST(ContentSecurity, EntryPageReachesSevenHttpsOrigins) {
  const auto page = ContentSecurityPolicy::parse(entry_page_policy());
  const auto full = ContentSecurityPolicy::parse(configured_policy());
  auto https = [](const std::vector<std::string>& s) {
    std::vector<std::string> out;
    for (const auto& x : s)
      if (x.starts_with("https://")) out.push_back(x);
    return out;
  };
  EXPECT_EQ(https(full.find("connect-src")->sources).size(), 11u);
  const auto on_page = https(page.find("connect-src")->sources);
  EXPECT_EQ(on_page.size(), 7u);
  for (const auto& dropped : {"https://*.wikipedia.org", "https://*.x.ai", std::string(kUpdateServer).c_str()})
    EXPECT_EQ(std::find(on_page.begin(), on_page.end(), dropped), on_page.end()) << dropped;
  // Same directives, another order.
  std::vector<std::string> names;
  for (const auto& d : page.directives()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "style-src", "script-src", "worker-src", "img-src",
                                             "media-src", "font-src", "connect-src"}));
}

// The entry page carries its own copy of the policy; it must not drift from the program's.
TEST(ContentSecurity, EntryPageMetaMatchesProgram) {
  std::ifstream in(PELK_UI_INDEX);
  const std::string html((std::istreambuf_iterator<char>(in)), {});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(http-equiv="Content-Security-Policy" content="([^"]*)")re")));
  EXPECT_EQ(m[1].str(), entry_page_policy());
}

TEST(ContentSecurity, HtmlHeaderCarriesEveryScriptHash) {
  const auto& assets = EmbeddedAssets::built_in();
  ASSERT_FALSE(assets.script_hashes().empty());
  const auto answer = answer_asset_request(assets, "pelk://localhost/index.html");
  ASSERT_TRUE(answer.content_security_policy);
  const auto p = ContentSecurityPolicy::parse(*answer.content_security_policy);
  std::vector<std::string> expected = {"'self'", "'wasm-unsafe-eval'"};
  expected.insert(expected.end(), assets.script_hashes().begin(), assets.script_hashes().end());
  EXPECT_EQ(p.find("script-src")->sources, expected);
  EXPECT_EQ(p.find("style-src")->sources, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  for (const auto& h : assets.script_hashes()) {
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'")) << h;
    EXPECT_EQ(h.size(), 53u) << h;
  }
}

}  // namespace
