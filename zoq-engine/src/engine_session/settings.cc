// Session settings: SET, SHOW and DISCARD, the search path and the work-memory budget, and
// the current-schema queries behind current_schema() and current_schemas().
#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "zoq-engine/engine.h"
#include "zoq-engine/session_settings.h"

namespace zoq_engine {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool unicode_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
    len = 1;
    return true;
  }
  // NBSP and the general-punctuation spaces, line and paragraph separators, ideographic space.
  static constexpr std::array<std::string_view, 20> kSpaces = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xE2\x80\x8A"};
  for (auto sp : kSpaces) {
    if (s.substr(i, sp.size()) == sp) {
      len = sp.size();
      return true;
    }
  }
  return false;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && unicode_space_at(s, 0, len)) s.remove_prefix(len);
  // Trailing: step back over whole UTF-8 sequences.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (unicode_space_at(s, start, len) && start + len == s.size()) {
      s.remove_suffix(len);
    } else {
      break;
    }
  }
  return s;
}

// The text in double quotes with the escapes of a debug string.
std::string quoted_debug(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

SQLError unrecognized(std::string_view name) {
  return SQLError::routine("42704", fmt::format("unrecognized configuration parameter \"{}\"", name));
}

}  // namespace

std::optional<std::string_view> default_runtime_parameter(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDefaults = {{
      {"DateStyle", "ISO, MDY"},
      {"TimeZone", "UTC"},
      {"work_mem", "64MB"},
      {"client_encoding", "UTF8"},
      {"server_version", "17.0-zoq"},
      {"server_encoding", "UTF8"},
  }};
  for (const auto& [n, v] : kDefaults) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

SQLResult<std::vector<std::string>> parse_search_path_list(std::string_view text) {
  auto invalid = [&] { return std::unexpected(SQLError::type_mismatch(fmt::format("invalid schema list in search_path `{}`", text))); };
  std::vector<std::string> items;
  std::size_t i = 0;
  std::size_t len = 0;
  while (true) {
    while (i < text.size() && unicode_space_at(text, i, len)) i += len;
    if (i >= text.size()) return items;
    const char c = text[i];
    if (c == '"' || c == '\'') {
      std::string content;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            content += c;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        content += text[j++];
      }
      if (!closed) {
        return std::unexpected(SQLError::type_mismatch(fmt::format("unterminated quoted schema in search_path `{}`", text)));
      }
      while (j < text.size() && unicode_space_at(text, j, len)) j += len;
      if (content.empty() || (j < text.size() && text[j] != ',')) return invalid();
      items.push_back(std::move(content));
      i = j;
    } else {
      std::size_t j = text.find(',', i);
      if (j == std::string_view::npos) j = text.size();
      auto item = trim_unicode(text.substr(i, j - i));
      if (item.empty()) return invalid();
      items.emplace_back(item);
      i = j;
    }
    if (i >= text.size()) return items;
    // At a comma.
    if (i + 1 == text.size()) {
      return std::unexpected(SQLError::type_mismatch(fmt::format("trailing comma in search_path `{}`", text)));
    }
    ++i;
  }
}

SQLResult<std::uint64_t> Engine::parse_work_mem_bytes(std::string_view text) {
  std::string compact;
  for (char c : trim_unicode(text)) {
    if (!ascii_space(c)) compact += c;
  }
  std::size_t digits = 0;
  while (digits < compact.size() && std::isdigit(static_cast<unsigned char>(compact[digits]))) ++digits;
  if (digits == 0) {
    return std::unexpected(SQLError::type_mismatch(fmt::format("work_mem must be a positive byte size, got {}", quoted_debug(text))));
  }
  auto out_of_range = [&] {
    return std::unexpected(SQLError::type_mismatch(fmt::format("work_mem is outside the supported range: {}", quoted_debug(text))));
  };
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(compact[i] - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return out_of_range();
    n = n * 10 + d;
  }
  if (n == 0) return std::unexpected(SQLError::type_mismatch("work_mem must be greater than zero"));
  std::string unit = compact.substr(digits);
  for (auto& ch : unit) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::uint64_t per = 0;
  if (unit.empty()) per = 1024;
  else if (unit == "b") per = 1;
  else if (unit == "k" || unit == "kb" || unit == "kib") per = 1024ULL;
  else if (unit == "m" || unit == "mb" || unit == "mib") per = 1024ULL * 1024;
  else if (unit == "g" || unit == "gb" || unit == "gib") per = 1024ULL * 1024 * 1024;
  else if (unit == "t" || unit == "tb" || unit == "tib") per = 1024ULL * 1024 * 1024 * 1024;
  else return std::unexpected(SQLError::type_mismatch(fmt::format("unsupported work_mem unit in {}", quoted_debug(text))));
  if (n > std::numeric_limits<std::uint64_t>::max() / per) return out_of_range();
  return n * per;
}

SQLResult<void> Engine::set_variable(std::string_view name, std::string_view value) {
  // RESET and SET ... TO DEFAULT arrive as an empty value (RESET ALL also without a name):
  // they drop what SET stored, so SHOW gives the default again. Storing the empty text would
  // leave TimeZone empty and refuse work_mem as no byte size.
  if (name.empty() && value.empty()) {
    session.state.write([&](SessionStateSnapshot& s) {
      s.settings.clear();
      s.search_path = {"public"};
      s.statement_cache.clear();
    });
    return {};
  }
  if (value.empty() && !iequals(name, "search_path")) {
    if (!default_runtime_parameter(name)) return std::unexpected(unrecognized(name));
    if (iequals(name, "server_version") || iequals(name, "server_encoding")) {
      return std::unexpected(SQLError::routine("55P02", fmt::format("parameter \"{}\" cannot be changed", name)));
    }
    session.state.write([&](SessionStateSnapshot& s) {
      std::erase_if(s.settings, [&](const auto& entry) { return iequals(entry.first, name); });
    });
    return {};
  }
  if (iequals(name, "search_path")) {
    auto list = parse_search_path_list(value);
    if (!list) return std::unexpected(std::move(list.error()));
    if (list->empty()) list->push_back("public");
    session.state.write([&](SessionStateSnapshot& s) {
      s.search_path = std::move(*list);
      s.settings[std::string(name)] = std::string(value);
      s.statement_cache.clear();
    });
    return {};
  }
  if (!default_runtime_parameter(name)) return std::unexpected(unrecognized(name));
  if (iequals(name, "server_version") || iequals(name, "server_encoding")) {
    return std::unexpected(SQLError::routine("55P02", fmt::format("parameter \"{}\" cannot be changed", name)));
  }
  if (iequals(name, "work_mem")) {
    if (auto r = parse_work_mem_bytes(value); !r) return std::unexpected(std::move(r.error()));
  }
  session.state.write([&](SessionStateSnapshot& s) { s.settings[std::string(name)] = std::string(value); });
  return {};
}

SQLResult<std::string> Engine::show_variable(std::string_view name) const {
  if (iequals(name, "search_path")) {
    auto path = search_path();
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ",") + p;
    return out;
  }
  auto found = session.state.read([&](const SessionStateSnapshot& s) -> std::optional<std::string> {
    if (auto it = s.settings.find(std::string(name)); it != s.settings.end()) return it->second;
    for (const auto& [k, v] : s.settings) {
      if (iequals(k, name)) return v;
    }
    return std::nullopt;
  });
  if (found) return std::move(*found);
  if (auto d = default_runtime_parameter(name)) return std::string(*d);
  return std::unexpected(unrecognized(name));
}

SQLResult<void> Engine::discard(zoq_sql::ast::DiscardTarget target) {
  using zoq_sql::ast::DiscardTarget;
  if (target == DiscardTarget::Temp) {
    return std::unexpected(SQLError::unsupported("DISCARD TEMP requires temporary-table support"));
  }
  session.state.write([&](SessionStateSnapshot& s) {
    switch (target) {
      case DiscardTarget::Plans:
        s.prepared_statements.clear();
        s.statement_cache.clear();
        break;
      case DiscardTarget::Sequences:
        s.sequence_last_values.clear();
        break;
      case DiscardTarget::All:
        s.settings.clear();
        s.prepared_statements.clear();
        s.sequence_last_values.clear();
        s.statement_cache.clear();
        s.search_path = {"public"};
        break;
      case DiscardTarget::Temp:
        break;
    }
  });
  return {};
}

std::vector<std::string> Engine::search_path() const {
  return session.state.read([](const SessionStateSnapshot& s) { return s.search_path; });
}

SQLResult<std::uint64_t> Engine::work_mem_bytes() const {
  auto text = show_variable("work_mem");
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_work_mem_bytes(*text);
}

StorageResult<std::optional<std::string>> Engine::current_schema_name() {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  return session.state.read([&](const SessionStateSnapshot& s) {
    return durable_catalog.schemas.read([&](const auto& schemas) -> std::optional<std::string> {
      for (const auto& entry : s.search_path) {
        if (schemas.contains(entry)) return entry;
      }
      return std::nullopt;
    });
  });
}

StorageResult<std::vector<std::string>> Engine::current_schema_names(bool include_implicit) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  return session.state.read([&](const SessionStateSnapshot& s) {
    return durable_catalog.schemas.read([&](const auto& schemas) {
      std::vector<std::string> out;
      if (include_implicit && std::find(s.search_path.begin(), s.search_path.end(), "pg_catalog") == s.search_path.end()) {
        out.push_back("pg_catalog");
      }
      for (const auto& entry : s.search_path) {
        const bool keep = schemas.contains(entry) || entry == "pg_catalog" || entry == "information_schema";
        if (keep && std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
      }
      return out;
    });
  });
}

}  // namespace zoq_engine
