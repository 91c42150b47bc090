#include "context/app_context.h"

#include <charconv>

#include "context/content_security.h"

namespace pelk_lib::context {
namespace {

constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREVFQzk0Nzg0N0Q1NzhCMQpSV1N4ZU5WSGVKVHMzamFZMzJV"
    "eldSLzlOZkhWSytEd2NHbnNHMWJhQjB1L1RNVTZScGZrTVBURAo=";

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  unsigned* parts[3] = {&v.major, &v.minor, &v.patch};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return std::unexpected("version has fewer than three parts: " + std::string(text));
    const std::string_view num = rest.substr(0, dot);
    if (num.empty() || (num.size() > 1 && num.front() == '0'))
      return std::unexpected("invalid version number: " + std::string(text));
    const auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), *parts[i]);
    if (ec != std::errc() || ptr != num.data() + num.size())
      return std::unexpected("invalid version number: " + std::string(text));
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::expected<AppContext, std::string> build_context() {
  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(version.error());
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.identifier = kIdentifier;
  ctx.package = PackageInfo{std::string(kProductName), *version, std::string(kDescription), "pelk",
                            "The Pelk developers"};
  ctx.windows.push_back(WindowConfig{});
  ctx.security.policy = configured_policy();
  ctx.updater.endpoints = {std::string(kUpdateServer) + "/stable/public.json"};
  ctx.updater.pubkey = kUpdaterPubkey;
  ctx.permissions = CommandPermissions::built_in();
  ctx.assets = &EmbeddedAssets::built_in();
  return ctx;
}

}  // namespace pelk_lib::context
