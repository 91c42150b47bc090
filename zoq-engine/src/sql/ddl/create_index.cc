// CREATE INDEX over the four access methods: btree (recorded; the table storage builds it),
// gin (the columns become full-text fields), hnsw and ivf (vector indexes). Every check that
// changes nothing comes first: method, name, every option, and for the vector methods every
// column. Each engine call that changes state opens its own implicit transaction.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/utf8.h"
#include "zoq-engine/sql/ddl/create_index.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/sql/storage_errors.h"

namespace zoq_engine::sql {

namespace ddl::create_index {

namespace {
namespace ast = zoq_sql::ast;
using ddl::drop::ddl_storage_error;

std::unexpected<SQLError> unsupported(std::string message) {
  return std::unexpected(SQLError::unsupported(std::move(message)));
}
std::unexpected<SQLError> type_mismatch(std::string message) {
  return std::unexpected(SQLError::type_mismatch(std::move(message)));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "+" then digits, nothing else; the value must fit T.
template <class T>
std::optional<T> parse_unsigned_text(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T out{};
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return out;
}

// The tuning of a graph (hnsw) index as CREATE INDEX reads it; the defaults are the vector
// index store's own.
struct HnswOptions {
  std::size_t m = 16;
  std::size_t ef_construction = 64;
  std::size_t ef_search = 40;
  std::size_t rebuild_threshold = 1024;
  std::uint64_t seed = 0x05EED5EEDD15CA11ULL;

  std::optional<std::string> validation_error() const {
    if (m < 2) return "HNSW parameter `m` must be at least 2";
    if (ef_construction < m) return fmt::format("HNSW parameter `ef_construction` must be at least m ({})", m);
    if (ef_search == 0) return "HNSW parameter `ef_search` must be greater than zero";
    if (rebuild_threshold == 0) return "HNSW parameter `rebuild_threshold` must be greater than zero";
    return std::nullopt;
  }
};

struct IvfOptions {
  std::size_t nlist = 100;
  std::size_t nprobe = 10;
  std::size_t train_threshold = 256;
};

// An option name folded to lower case, with "-" read as "_" (but "min-train" stays unknown).
std::optional<std::string_view> canonical_option(std::string_view method, std::string_view written) {
  const std::string lower = ascii_lower(written);
  if (lower == "min_train") return method == "ivf" ? std::optional<std::string_view>("train_threshold") : std::nullopt;
  std::string folded = lower;
  for (auto& c : folded) {
    if (c == '-') c = '_';
  }
  if (method == "hnsw") {
    for (std::string_view name : {"m", "ef_construction", "ef_search", "rebuild_threshold", "seed"}) {
      if (folded == name) return name;
    }
    return std::nullopt;
  }
  if (folded == "nlist" || folded == "lists") return "nlist";
  if (folded == "nprobe" || folded == "probes") return "nprobe";
  if (folded == "train_threshold") return "train_threshold";
  return std::nullopt;
}

using VectorOptions = std::variant<HnswOptions, IvfOptions>;

zoq_engine::SQLResult<VectorOptions> read_vector_options(std::string_view method,
                                                        const std::vector<ast::TextPair>& options) {
  HnswOptions hnsw;
  IvfOptions ivf;
  std::set<std::string_view> seen;
  for (const auto& [name, value] : options) {
    auto canonical = canonical_option(method, name);
    if (!canonical) return unsupported(fmt::format("CREATE INDEX USING {} option `{}` is not supported", method, name));
    if (!seen.insert(*canonical).second) {
      return unsupported(fmt::format("CREATE INDEX USING {} option `{}` duplicates `{}`", method, name, *canonical));
    }
    if (*canonical == "seed") {
      auto seed = parse_unsigned_text<std::uint64_t>(value);
      if (!seed) return type_mismatch(fmt::format("CREATE INDEX USING hnsw option `{}` must be an unsigned integer", name));
      hnsw.seed = *seed;
      continue;
    }
    auto number = parse_positive_usize_option(method, name, value);
    if (!number) return std::unexpected(std::move(number.error()));
    if (*canonical == "m") hnsw.m = *number;
    if (*canonical == "ef_construction") hnsw.ef_construction = *number;
    if (*canonical == "ef_search") hnsw.ef_search = *number;
    if (*canonical == "rebuild_threshold") hnsw.rebuild_threshold = *number;
    if (*canonical == "nlist") ivf.nlist = *number;
    if (*canonical == "nprobe") ivf.nprobe = *number;
    if (*canonical == "train_threshold") ivf.train_threshold = *number;
  }
  if (method == "ivf") return VectorOptions(ivf);
  if (auto invalid = hnsw.validation_error()) return type_mismatch(fmt::format("CREATE INDEX USING hnsw: {}", *invalid));
  return VectorOptions(hnsw);
}

// The vector columns of an hnsw or ivf index: each must exist, be VECTOR or TENSOR and carry
// no vector index yet. Answers the table's qualified name.
zoq_engine::SQLResult<std::string> check_vector_columns(Engine& engine, std::string_view method,
                                                       const ast::CreateIndex& stmt) {
  auto resolved = engine.try_resolve_table_name(stmt.table);
  if (!resolved) return std::unexpected(ddl_storage_error("CREATE INDEX", std::move(resolved.error())));
  if (!*resolved) {
    return unsupported(fmt::format("CREATE INDEX USING {}: relation `{}` does not exist", method, stmt.table));
  }
  const std::string table = **resolved;
  for (const auto& column : stmt.columns) {
    auto type = engine.column_type(table, column);
    if (!type) return std::unexpected(ddl_storage_error("CREATE INDEX", std::move(type.error())));
    if (!*type) {
      return unsupported(fmt::format("CREATE INDEX USING {}: column `{}`.`{}` does not exist", method, table, column));
    }
    if (!std::holds_alternative<ast::ColumnType::Vector>((*type)->node) &&
        !std::holds_alternative<ast::ColumnType::Tensor>((*type)->node)) {
      return unsupported(fmt::format("CREATE INDEX USING {} requires VECTOR or TENSOR column `{}`, got {}", method,
                                     column, zoq_core::debug_text::to_debug_string(**type)));
    }
    auto existing = engine.vector_catalog_index_names_for_column(table, column);
    if (!existing) return std::unexpected(ddl_storage_error("CREATE INDEX", std::move(existing.error())));
    if (!existing->empty()) {
      return unsupported(fmt::format("CREATE INDEX USING {}: `{}`.`{}` already has physical vector index `{}`", method,
                                     table, column, fmt::join(*existing, "`, `")));
    }
  }
  return table;
}

void append_lower(std::string& out, char32_t cp) {
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(cp));
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(mapped, 8, source, length, "", &status);
  if (U_FAILURE(status) || n > 8) {
    zoq_core::utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(mapped, i, n, c);
    zoq_core::utf8::append(out, static_cast<char32_t>(c));
  }
}
}  // namespace

zoq_engine::SQLResult<std::size_t> parse_positive_usize_option(std::string_view method, std::string_view option,
                                                              std::string_view value) {
  auto number = parse_unsigned_text<std::size_t>(value);
  if (!number || *number == 0) {
    return type_mismatch(fmt::format("CREATE INDEX USING {} option `{}` must be a positive integer", method, option));
  }
  return *number;
}

std::string default_index_name_component(std::string_view text) {
  std::string out;
  bool separator_written = false;
  std::size_t pos = 0;
  char32_t cp = 0;
  // A byte that is not UTF-8 decodes as U+FFFD, which separates like punctuation.
  while (zoq_core::utf8::next(text, pos, cp)) {
    if (cp == U'_' || u_isalnum(static_cast<UChar32>(cp))) {
      append_lower(out, cp);
      separator_written = false;
    } else if (!out.empty() && !separator_written) {
      out.push_back('_');
      separator_written = true;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

zoq_engine::SQLResult<std::string> allocate_default_index_name(Engine& engine, std::string_view table,
                                                              const std::vector<std::string>& columns) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (true) {
    const auto dot = table.find('.', start);
    components.push_back(default_index_name_component(table.substr(start, dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (const auto& column : columns) components.push_back(default_index_name_component(column));
  std::erase_if(components, [](const std::string& c) { return c.empty(); });
  if (components.empty()) components.emplace_back("index");
  const std::string base = fmt::format("{}_idx", fmt::join(components, "_"));

  auto rows = engine.list_catalog_indexes();
  if (!rows) return std::unexpected(ddl_storage_error("CREATE INDEX", std::move(rows.error())));
  std::set<std::string> taken;
  for (const auto& row : *rows) taken.insert(row.name);
  if (!taken.contains(base)) return base;
  for (std::uint64_t counter = 1;; ++counter) {
    auto candidate = fmt::format("{}_{}", base, counter);
    if (!taken.contains(candidate)) return candidate;
  }
}

zoq_engine::SQLResult<zoq_sql::result::SQLResult> create_index(Engine& engine, const zoq_sql::ast::CreateIndex& stmt) {
  using StatementResult = zoq_sql::result::SQLResult;

  std::string method = ascii_lower(stmt.access_method);
  if (method.empty()) method = "btree";
  if (method != "btree" && method != "gin" && method != "hnsw" && method != "ivf") {
    return std::unexpected(SQLError::unsupported(
        fmt::format("CREATE INDEX access method `{}` is not supported", stmt.access_method)));
  }

  std::string name;
  if (stmt.name) {
    auto exists = engine.has_catalog_index(*stmt.name);
    if (!exists) return std::unexpected(ddl_storage_error("CREATE INDEX", std::move(exists.error())));
    if (*exists) {
      if (stmt.if_not_exists) return StatementResult{};
      return std::unexpected(SQLError::unsupported(fmt::format("Index `{}` already exists", *stmt.name)));
    }
    name = *stmt.name;
  } else {
    auto allocated = allocate_default_index_name(engine, stmt.table, stmt.columns);
    if (!allocated) return std::unexpected(std::move(allocated.error()));
    name = std::move(*allocated);
  }

  if (method == "gin") {
    std::optional<std::string> analyzer;
    for (const auto& [option, value] : stmt.options) {
      if (ascii_lower(option) == "analyzer") {
        analyzer = value;
        break;
      }
    }
    for (const auto& column : stmt.columns) {
      if (auto added = engine.add_fts_field_with_analyzer(stmt.table, column, analyzer); !added) {
        return std::unexpected(SQLError::internal(fmt::format("add_fts_field: {}", added.error())));
      }
    }
  } else if (method == "hnsw" || method == "ivf") {
    auto options = read_vector_options(method, stmt.options);
    if (!options) return std::unexpected(std::move(options.error()));
    auto table = check_vector_columns(engine, method, stmt);
    if (!table) return std::unexpected(std::move(table.error()));
    // Every check has passed; building the graph or the cluster lists needs the vector index
    // store, which this build does not have.
    return std::unexpected(SQLError::unsupported(
        fmt::format("CREATE INDEX USING {}: the vector index store is not available in this build", method)));
  }

  if (auto registered = engine.try_register_catalog_index(name, method, stmt.table, stmt.columns, stmt.options);
      !registered) {
    return std::unexpected(ddl_storage_error("CREATE INDEX", std::move(registered.error())));
  }
  return StatementResult{};
}

}  // namespace ddl::create_index

namespace runners {

SQLResult<StatementResult> run_create_index(Engine& engine, const zoq_sql::ast::CreateIndex& stmt) {
  return ddl::create_index::create_index(engine, stmt);
}

}  // namespace runners

}  // namespace zoq_engine::sql
