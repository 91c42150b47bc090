// The content-security policy of the web UI: the configured policy, the entry page's own
// stricter copy, and the composition of the header sent with each HTML page (the policy
// with the script-asset hashes appended to "script-src").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelk_lib::context {

// Origins the policy names by role; deployment settings of this build.
inline constexpr std::string_view kUpdateServer = "https://updates.orvanel.io";
inline constexpr std::string_view kMediaProxy = "https://media.orvanel.io";

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
  friend bool operator==(const CspDirective&, const CspDirective&) = default;
};

class ContentSecurityPolicy {
 public:
  // Splits at ";"; in each trimmed part the first blank-separated word is the directive
  // name and the rest its sources. Empty parts are skipped.
  static ContentSecurityPolicy parse(std::string_view text);

  const std::vector<CspDirective>& directives() const { return directives_; }
  const CspDirective* find(std::string_view name) const;

  // Appends `extra` to the directive (created when missing); when there is anything to
  // append, "'self'" is added first unless the directive already has it.
  void append_sources(std::string_view name, const std::vector<std::string>& extra);

  // Directives as "name src src", joined by "; ".
  std::string to_string() const;

 private:
  std::vector<CspDirective> directives_;
};

// The configured policy: eight directives in the order default-src, img-src, media-src,
// connect-src, style-src, font-src, script-src, worker-src.
std::string configured_policy();
// The policy the entry page carries in its meta element: the same directives in the order
// default-src, style-src, script-src, worker-src, img-src, media-src, font-src,
// connect-src, with four HTTPS origins fewer in connect-src.
std::string entry_page_policy();
// The header for an HTML asset: the configured policy plus the given script hashes.
std::string policy_header_for_page(const std::vector<std::string>& script_hashes);

}  // namespace pelk_lib::context
