// Foreign tables and servers as the query layers see them: look-ups along the search path,
// listings, the wrapper column types, and scans, with "memory_fdw" tables served from the
// engine's memory store and the other wrappers reached through the foreign-scan seam.
#include "zoq-engine/foreign_table.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "zoq-core/predicate.h"
#include "zoq-core/utf8.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace engine_fdw {

using zoq_core::types::value::ValueKind;
using Kind = FdwColumnType::Kind;

FdwColumnType sql_column_type_to_fdw(const zoq_sql::ast::ColumnType& type) {
  using CT = zoq_sql::ast::ColumnType;
  return std::visit(
      [](const auto& t) -> FdwColumnType {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, CT::Integer>) {
          return FdwColumnType::of(Kind::Integer);
        } else if constexpr (std::is_same_v<T, CT::Boolean>) {
          return FdwColumnType::of(Kind::Boolean);
        } else if constexpr (std::is_same_v<T, CT::Real> || std::is_same_v<T, CT::Numeric>) {
          return FdwColumnType::of(Kind::Float);
        } else if constexpr (std::is_same_v<T, CT::Bytea> || std::is_same_v<T, CT::Vector> ||
                             std::is_same_v<T, CT::Tensor>) {
          return FdwColumnType::of(Kind::Bytes);
        } else if constexpr (std::is_same_v<T, CT::Array>) {
          return FdwColumnType::array(sql_column_type_to_fdw(*t.element));
        } else {
          return FdwColumnType::of(Kind::Text);  // text, JSON and the temporal types
        }
      },
      type.node);
}

std::vector<FdwColumnDef> fdw_columns(const std::vector<zoq_sql::ast::ColumnDef>& columns) {
  std::vector<FdwColumnDef> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(FdwColumnDef{c.name, sql_column_type_to_fdw(c.ty)});
  return out;
}

namespace {

// A LIKE pattern read into code points: '%' any run, '_' one code point, a backslash takes
// the next code point literally.
struct PatternToken {
  enum class Kind : std::uint8_t { AnyRun, AnyOne, Literal } kind;
  char32_t cp = 0;
};

std::optional<std::vector<char32_t>> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < s.size()) {
    if (!zoq_core::utf8::next(s, pos, cp)) return std::nullopt;
    out.push_back(cp);
  }
  return out;
}

char32_t fold(char32_t c, bool fold_case) {
  return fold_case && c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

bool like_matches(const std::vector<char32_t>& text, const std::vector<char32_t>& pattern, bool fold_case) {
  std::vector<PatternToken> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == U'%') {
      tokens.push_back({PatternToken::Kind::AnyRun, 0});
    } else if (pattern[i] == U'_') {
      tokens.push_back({PatternToken::Kind::AnyOne, 0});
    } else if (pattern[i] == U'\\' && i + 1 < pattern.size()) {
      tokens.push_back({PatternToken::Kind::Literal, fold(pattern[++i], fold_case)});
    } else {
      tokens.push_back({PatternToken::Kind::Literal, fold(pattern[i], fold_case)});
    }
  }
  // Greedy match with one back-track point: the last '%' seen.
  std::size_t t = 0, p = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < tokens.size() && tokens[p].kind == PatternToken::Kind::AnyRun) {
      star = p++;
      star_text = t;
    } else if (p < tokens.size() && (tokens[p].kind == PatternToken::Kind::AnyOne ||
                                     tokens[p].cp == fold(text[t], fold_case))) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < tokens.size() && tokens[p].kind == PatternToken::Kind::AnyRun) ++p;
  return p == tokens.size();
}

bool ascii_only(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::expected<bool, std::string> matches(const Value* v, const FDWPredicate& p) {
  using zoq_core::predicate::compare_values;
  const bool null = v == nullptr || v->is_null();
  switch (p.op) {
    case PredicateOp::Eq:
      if (p.value.is_null()) return null;
      return !null && compare_values(*v, p.value) == 0;
    case PredicateOp::NotEq:
      if (p.value.is_null()) return !null;
      return !null && compare_values(*v, p.value) != 0;
    case PredicateOp::Lt:
      return !null && !p.value.is_null() && compare_values(*v, p.value) < 0;
    case PredicateOp::LtEq:
      return !null && !p.value.is_null() && compare_values(*v, p.value) <= 0;
    case PredicateOp::Gt:
      return !null && !p.value.is_null() && compare_values(*v, p.value) > 0;
    case PredicateOp::GtEq:
      return !null && !p.value.is_null() && compare_values(*v, p.value) >= 0;
    case PredicateOp::In: {
      if (p.value.kind() != ValueKind::List) {
        return std::unexpected(fmt::format("IN predicate on column `{}` requires a list value", p.column));
      }
      if (null) return false;
      const auto& items = p.value.as_list();
      return std::any_of(items.begin(), items.end(),
                         [&](const Value& item) { return !item.is_null() && compare_values(*v, item) == 0; });
    }
    case PredicateOp::Like:
    case PredicateOp::NotLike:
    case PredicateOp::ILike:
    case PredicateOp::NotILike: {
      if (p.value.kind() != ValueKind::Str) {
        return std::unexpected(fmt::format("pattern predicate on column `{}` requires a text pattern", p.column));
      }
      if (null) return false;
      if (v->kind() != ValueKind::Str) return true;  // decided by the caller's own WHERE
      const bool fold_case = p.op == PredicateOp::ILike || p.op == PredicateOp::NotILike;
      // Case folding here covers ASCII only; beyond it the row is kept for the caller to decide.
      if (fold_case && (!ascii_only(v->as_str()) || !ascii_only(p.value.as_str()))) return true;
      auto text = code_points(v->as_str());
      auto pattern = code_points(p.value.as_str());
      if (!text || !pattern) return true;
      const bool hit = like_matches(*text, *pattern, fold_case);
      return (p.op == PredicateOp::Like || p.op == PredicateOp::ILike) ? hit : !hit;
    }
  }
  return true;
}

}  // namespace

std::expected<bool, std::string> row_matches_predicates(const ValueMap& row, const std::vector<FDWPredicate>& predicates) {
  for (const auto& p : predicates) {
    auto it = row.find(p.column);
    auto ok = matches(it == row.end() ? nullptr : &it->second, p);
    if (!ok) return ok;
    if (!*ok) return false;
  }
  return true;
}

ValueMap project_row(const ValueMap& row, const std::optional<std::vector<std::string>>& columns) {
  if (!columns) return row;
  ValueMap out;
  for (const auto& c : *columns) {
    auto it = row.find(c);
    out.insert_or_assign(c, it == row.end() ? Value() : it->second);
  }
  return out;
}

std::optional<ForeignRowItem> MemoryForeignRowStream::next() {
  for (;;) {
    if (limit_ && emitted_ >= *limit_) return std::nullopt;
    enum class Step { Row, Lost, End };
    ValueMap row;
    const Step step = store_->read([&](const auto& tables) {
      auto it = tables.find(table_);
      if (it == tables.end()) return Step::Lost;
      if (next_index_ >= it->second.size()) return Step::End;
      row = it->second[next_index_];
      return Step::Row;
    });
    if (step == Step::Lost) {
      return ForeignRowItem(std::unexpect,
                            fmt::format("Foreign table `{}` lost its loaded memory data during the scan", table_.qualified_name()));
    }
    if (step == Step::End) return std::nullopt;
    ++next_index_;
    auto ok = row_matches_predicates(row, predicates_);
    if (!ok) return ForeignRowItem(std::unexpect, std::move(ok.error()));
    if (!*ok) continue;
    ++emitted_;
    return ForeignRowItem(project_row(row, columns_));
  }
}

}  // namespace engine_fdw

MessageResult<std::optional<ForeignTable>> Engine::foreign_table(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(fmt::format("refresh FDW catalog: {}", r.error().display()));
  auto resolved = resolve_foreign_table_name(name);
  if (!resolved) return std::unexpected(fmt::format("resolve foreign table: {}", resolved.error().display()));
  if (!*resolved) return std::optional<ForeignTable>{};
  auto identity = RelationIdentity::from_legacy_name(**resolved);
  if (!identity) return std::unexpected(std::move(identity.error()));
  return durable_catalog.foreign_tables.read([&](const auto& tables) {
    auto it = tables.find(*identity);
    return it == tables.end() ? std::optional<ForeignTable>{} : std::optional<ForeignTable>(it->second);
  });
}

MessageResult<std::optional<ForeignServer>> Engine::foreign_server(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(fmt::format("refresh FDW catalog: {}", r.error().display()));
  return durable_catalog.foreign_servers.read([&](const auto& servers) {
    auto it = servers.find(std::string(name));
    return it == servers.end() ? std::optional<ForeignServer>{} : std::optional<ForeignServer>(it->second);
  });
}

MessageResult<std::vector<std::string>> Engine::list_foreign_tables() {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(fmt::format("refresh FDW catalog: {}", r.error().display()));
  auto names = durable_catalog.foreign_tables.read([](const auto& tables) {
    std::vector<std::string> out;
    out.reserve(tables.size());
    for (const auto& [identity, table] : tables) out.push_back(identity.qualified_name());
    return out;
  });
  std::sort(names.begin(), names.end());
  return names;
}

MessageResult<std::vector<std::string>> Engine::foreign_table_columns(std::string_view name) {
  auto table = foreign_table(name);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!*table) return std::unexpected(fmt::format("Foreign table `{}` does not exist", name));
  std::vector<std::string> out;
  out.reserve((*table)->columns.size());
  for (const auto& c : (*table)->columns) out.push_back(c.name);
  return out;
}

MessageResult<std::unique_ptr<engine_fdw::ForeignRowStream>> Engine::scan_foreign_table_stream(
    std::string_view name, std::optional<std::vector<std::string>> columns, std::vector<engine_fdw::FDWPredicate> predicates,
    std::optional<std::size_t> limit) {
  using Stream = std::unique_ptr<engine_fdw::ForeignRowStream>;
  auto table = foreign_table(name);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!*table) return std::unexpected(fmt::format("Foreign table `{}` does not exist", name));
  auto server = foreign_server((*table)->server_name);
  if (!server) return std::unexpected(std::move(server.error()));
  if (!*server) return std::unexpected(fmt::format("Foreign server `{}` does not exist", (*table)->server_name));
  const std::string& type = (*server)->fdw_type;
  if (type == "memory_fdw") {
    auto identity = RelationIdentity::from_legacy_name((*table)->name);
    if (!identity) return std::unexpected(std::move(identity.error()));
    const bool loaded = extensions.memory_foreign_rows->read([&](const auto& m) { return m.contains(*identity); });
    if (!loaded) return std::unexpected(fmt::format("Foreign table `{}` has no loaded memory data", (*table)->name));
    return Stream(std::make_unique<engine_fdw::MemoryForeignRowStream>(limit, std::move(*identity), std::move(predicates),
                                                                        std::move(columns), extensions.memory_foreign_rows));
  }
  if ((type == "duckdb_fdw" || type == "arrow_fdw") && hooks.scan_foreign_wrapper) {
    return hooks.scan_foreign_wrapper(*this, **server, **table, engine_fdw::fdw_columns((*table)->columns), columns,
                                      predicates, limit);
  }
  return std::unexpected(fmt::format("FDW type `{}` is not available in this build", type));
}

}  // namespace zoq_engine
