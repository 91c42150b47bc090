#include "context/embedded_assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include "context/app_context.h"
#include "context/content_security.h"
#include "zoq-core/log.h"

// Generated at build time from the front-end output (see src/build_tools/embed_assets.cc).
namespace pelk_lib::context::generated {
extern const AssetRecord kAssets[];
extern const std::size_t kAssetCount;
extern const char* const kScriptHashes[];
extern const std::size_t kScriptHashCount;
}  // namespace pelk_lib::context::generated

namespace pelk_lib::context {
namespace {

constexpr std::string_view kTarget = "pelk_lib::context::embedded_assets";

// Percent-decoding; invalid UTF-8 in the result becomes the replacement character.
std::string percent_decode(std::string_view s) {
  std::string raw;
  raw.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      raw.push_back(s[i]);
    }
  }
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

const EmbeddedAssets& EmbeddedAssets::built_in() {
  static const EmbeddedAssets assets = [] {
    std::vector<AssetRecord> records(generated::kAssets, generated::kAssets + generated::kAssetCount);
    std::vector<std::string> hashes(generated::kScriptHashes, generated::kScriptHashes + generated::kScriptHashCount);
    // The entry page carries no inline script.
    return EmbeddedAssets(std::move(records), std::move(hashes), {{"/index.html", {}}});
  }();
  return assets;
}

EmbeddedAssets::EmbeddedAssets(std::vector<AssetRecord> records, std::vector<std::string> script_hashes,
                               std::unordered_map<std::string, std::vector<std::string>> inline_script_hashes)
    : records_(std::move(records)),
      script_hashes_(std::move(script_hashes)),
      inline_script_hashes_(std::move(inline_script_hashes)) {
  for (std::size_t i = 0; i < records_.size(); ++i) by_path_.emplace(records_[i].path, i);
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  const auto& r = records_[it->second];
  return brotli_decompress(r.data, r.size);
}

std::vector<std::string> EmbeddedAssets::script_hashes_for_page(std::string_view path) const {
  std::vector<std::string> out = script_hashes_;
  if (auto it = inline_script_hashes_.find(std::string(path)); it != inline_script_hashes_.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(size);
  constexpr std::size_t kWindow = 4096;
  unsigned char buf[kWindow];
  const uint8_t* next_in = data;
  std::size_t avail_in = 0;
  std::size_t remaining = size;
  BrotliDecoderResult res = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    if (res == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (remaining == 0) break;  // truncated stream
      avail_in = std::min(kWindow, remaining);
      remaining -= avail_in;
    }
    uint8_t* next_out = buf;
    std::size_t avail_out = kWindow;
    res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), kWindow - avail_out);
    if (res == BROTLI_DECODER_RESULT_SUCCESS || res == BROTLI_DECODER_RESULT_ERROR) break;
  }
  const bool ok = res == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 && remaining == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  const auto ext = path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "wasm") return "application/wasm";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

AssetAnswer answer_asset_request(const EmbeddedAssets& assets, std::string_view uri) {
  // 1. Path: cut at "?" or "#", strip the origin.
  std::string_view rest = uri.substr(0, uri.find_first_of("?#"));
  if (rest.starts_with(kAssetOrigin)) rest.remove_prefix(kAssetOrigin.size());
  // 2. Normalise.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = percent_decode(rest);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // 3. Look up with fallbacks.
  std::string key = "/" + path;
  std::optional<std::string> body = assets.get(key);
  if (!body) {
    zoq_core::log::debug(kTarget, "Asset `{}` not found; fallback to {}.html", path, path);
    key = "/" + path + ".html";
    body = assets.get(key);
  }
  if (!body) {
    zoq_core::log::debug(kTarget, "Asset `{}.html` not found; fallback to {}/index.html", path, path);
    key = "/" + path + "/index.html";
    body = assets.get(key);
  }
  if (!body) {
    zoq_core::log::debug(kTarget, "Asset `{}/index.html` not found; fallback to index.html", path);
    key = "/index.html";
    body = assets.get(key);
  }
  AssetAnswer a;
  a.allow_origin = std::string(kAssetOrigin);
  if (!body) {
    const std::string msg = "asset not found: index.html";
    zoq_core::log::error(kTarget, "{}", msg);
    a.status = 500;
    a.content_type = "text/plain";
    a.body = msg;
    return a;
  }
  a.body = std::move(*body);
  a.content_type = std::string(content_type_for(key));
  if (key.ends_with(".html")) a.content_security_policy = policy_header_for_page(assets.script_hashes_for_page(key));
  return a;
}

}  // namespace pelk_lib::context
