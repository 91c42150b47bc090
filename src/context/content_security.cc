#include "context/content_security.h"

#include <algorithm>

namespace pelk_lib::context {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const auto start = s.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    s.remove_prefix(start);
    const auto end = s.find_first_of(" \t\n");
    out.emplace_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end);
  }
  return out;
}

// The asset origin and the loopback media server stand in for the shell's asset scheme:
// WebKitGTK cannot play media from a custom scheme, so videos come from 127.0.0.1.
std::vector<CspDirective> directives(bool entry_page) {
  const std::string asset = "pelk://localhost";
  std::vector<std::string> connect = {"'self'", asset, "pelk-doc:", "pelk-doc://*", "pelk-note-file:",
                                      "pelk-note-file://*"};
  const std::vector<std::pair<std::string, bool>> https = {
      {std::string(kUpdateServer), false},
      {std::string(kMediaProxy), true},
      {"https://api.openai.com", true},
      {"https://api.x.ai", true},
      {"https://*.x.ai", false},
      {"https://oaidalleapiprodscus.blob.core.windows.net", false},
      {"https://generativelanguage.googleapis.com", true},
      {"https://huggingface.co", true},
      {"https://html.duckduckgo.com", true},
      {"https://duckduckgo.com", true},
      {"https://*.wikipedia.org", false},
  };
  for (const auto& [origin, on_page] : https)
    if (!entry_page || on_page) connect.push_back(origin);

  CspDirective def{"default-src", {"'self'"}};
  CspDirective img{"img-src",
                   {"'self'", "data:", "blob:", asset, "pelk-image:", "pelk-image://*", "pelk-thumb:", "pelk-thumb://*",
                    "pelk-note-image:", "pelk-note-image://*", "https:"}};
  CspDirective media{"media-src",
                     {"'self'", "blob:", asset, "pelk-video:", "pelk-video://*", "pelk-note-video:",
                      "pelk-note-video://*", "http://127.0.0.1:*"}};
  CspDirective conn{"connect-src", connect};
  CspDirective style{"style-src", {"'self'", "'unsafe-inline'"}};
  CspDirective font{"font-src", {"'self'", "data:"}};
  CspDirective script{"script-src", {"'self'", "'wasm-unsafe-eval'"}};
  CspDirective worker{"worker-src", {"'self'", "blob:"}};
  if (entry_page) return {def, style, script, worker, img, media, font, conn};
  return {def, img, media, conn, style, font, script, worker};
}

std::string join(const std::vector<CspDirective>& ds) {
  std::string out;
  for (const auto& d : ds) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace

ContentSecurityPolicy ContentSecurityPolicy::parse(std::string_view text) {
  ContentSecurityPolicy p;
  while (true) {
    const auto semi = text.find(';');
    const auto part = trim(text.substr(0, semi));
    if (!part.empty()) {
      auto w = words(part);
      CspDirective d{w.front(), {}};
      d.sources.assign(w.begin() + 1, w.end());
      p.directives_.push_back(std::move(d));
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return p;
}

const CspDirective* ContentSecurityPolicy::find(std::string_view name) const {
  for (const auto& d : directives_)
    if (d.name == name) return &d;
  return nullptr;
}

void ContentSecurityPolicy::append_sources(std::string_view name, const std::vector<std::string>& extra) {
  if (extra.empty()) return;
  auto it = std::find_if(directives_.begin(), directives_.end(), [&](const CspDirective& d) { return d.name == name; });
  if (it == directives_.end()) {
    directives_.push_back(CspDirective{std::string(name), {}});
    it = directives_.end() - 1;
  }
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) it->sources.push_back("'self'");
  it->sources.insert(it->sources.end(), extra.begin(), extra.end());
}

std::string ContentSecurityPolicy::to_string() const { return join(directives_); }

std::string configured_policy() { return join(directives(false)); }
std::string entry_page_policy() { return join(directives(true)); }

std::string policy_header_for_page(const std::vector<std::string>& script_hashes) {
  auto p = ContentSecurityPolicy::parse(configured_policy());
  p.append_sources("script-src", script_hashes);
  return p.to_string();
}

}  // namespace pelk_lib::context
