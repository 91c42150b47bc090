#include "plugins/window_state.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "ipc/json_quote.h"
#include "zoq-core/json/codec.h"

namespace pelk_lib::plugins {
namespace {

using Content = zoq_core::json::Content;

bool read_int(const Content& obj, std::string_view key, int& out) {
  const Content* v = obj.find(key);
  if (!v) return false;
  std::int64_t n = 0;
  if (v->kind() == Content::Kind::U64) {
    if (v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    n = static_cast<std::int64_t>(v->as_u64());
  } else if (v->kind() == Content::Kind::I64) {
    n = v->as_i64();
  } else {
    return false;
  }
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(n);
  return true;
}

bool read_bool(const Content& obj, std::string_view key, bool& out) {
  const Content* v = obj.find(key);
  if (!v || v->kind() != Content::Kind::Bool) return false;
  out = v->as_bool();
  return true;
}

}  // namespace

std::string window_states_json(const WindowStates& states) {
  std::string out = "{";
  for (const auto& [label, s] : states) {
    if (out.size() > 1) out += ',';
    out += fmt::format(
        R"({}:{{"width":{},"height":{},"x":{},"y":{},"maximized":{},"visible":{},"decorated":{},"fullscreen":{}}})",
        ipc::json_quote(label), s.width, s.height, s.x, s.y, s.maximized, s.visible, s.decorated, s.fullscreen);
  }
  return out + "}";
}

WindowStates parse_window_states(std::string_view json) {
  WindowStates out;
  auto root = zoq_core::json::parse(json);
  if (!root || root->kind() != Content::Kind::Object) return out;
  for (const auto& member : root->as_object()) {
    const Content& v = member.value;
    if (v.kind() != Content::Kind::Object) continue;
    WindowState s;
    if (!read_int(v, "width", s.width) || !read_int(v, "height", s.height) || !read_int(v, "x", s.x) ||
        !read_int(v, "y", s.y) || !read_bool(v, "maximized", s.maximized) || !read_bool(v, "visible", s.visible) ||
        !read_bool(v, "decorated", s.decorated) || !read_bool(v, "fullscreen", s.fullscreen))
      continue;
    if (s.width <= 0 || s.height <= 0) continue;
    out[member.key] = s;
  }
  return out;
}

WindowStates load_window_states(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return parse_window_states(text);
}

bool save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  const auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::filesystem::path tmp = file.string() + fmt::format(".tmp-{}-{}", getpid(), stamp);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << window_states_json(states);
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (!ec) return true;
  std::filesystem::remove(tmp, ec);
  return false;
}

WindowState merge_window_state(const WindowState& saved, const WindowState& current, std::uint32_t flags) {
  WindowState out = saved;
  if (flags & kStateSize) {
    out.width = current.width;
    out.height = current.height;
  }
  if (flags & kStatePosition) {
    out.x = current.x;
    out.y = current.y;
  }
  if (flags & kStateMaximized) out.maximized = current.maximized;
  if (flags & kStateVisible) out.visible = current.visible;
  if (flags & kStateDecorations) out.decorated = current.decorated;
  if (flags & kStateFullscreen) out.fullscreen = current.fullscreen;
  return out;
}

}  // namespace pelk_lib::plugins
