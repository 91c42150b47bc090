// The engine's side of foreign data: the wrapper view of a foreign table's columns, the
// predicates a scan hands down to a wrapper, the row streams a scan returns, and the stream
// that serves "memory_fdw" tables from rows held in the engine's memory. The DuckDB and Arrow
// readers attach through the engine's foreign-scan seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-engine/guarded.h"
#include "zoq-sql/ast/table_definitions.h"
#include "zoq-storage/relation_identity.h"

namespace zoq_engine::engine_fdw {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;
using zoq_storage::catalog::RelationIdentity;

// A column type as the wrappers read it.
struct FdwColumnType {
  enum class Kind : std::uint8_t { Integer, Float, Text, Boolean, Bytes, Array };
  Kind kind = Kind::Text;
  std::shared_ptr<const FdwColumnType> element;  // Array only

  static FdwColumnType of(Kind kind) { return FdwColumnType{kind, nullptr}; }
  static FdwColumnType array(FdwColumnType element) {
    return FdwColumnType{Kind::Array, std::make_shared<const FdwColumnType>(std::move(element))};
  }
  friend bool operator==(const FdwColumnType& a, const FdwColumnType& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != Kind::Array) return true;
    return a.element && b.element && *a.element == *b.element;
  }
};

struct FdwColumnDef {
  std::string name;
  FdwColumnType ty;
};

// The SQL type's wrapper type: numbers other than integers read as floats, JSON and temporal
// values as text, vectors and tensors as bytes, arrays element by element.
FdwColumnType sql_column_type_to_fdw(const zoq_sql::ast::ColumnType& type);
std::vector<FdwColumnDef> fdw_columns(const std::vector<zoq_sql::ast::ColumnDef>& columns);

enum class PredicateOp : std::uint8_t { Eq, NotEq, Lt, LtEq, Gt, GtEq, In, Like, NotLike, ILike, NotILike };

// One pushed-down condition on a bare column. Eq NULL means NULL or absent, NotEq NULL present
// and not NULL; In carries a list; the pattern kinds carry the pattern as written.
struct FDWPredicate {
  std::string column;
  PredicateOp op = PredicateOp::Eq;
  Value value;
};

// True when the row satisfies every predicate; an error text when one cannot be applied (an
// IN without a list, a pattern that is not text). A row whose value a pattern cannot decide
// (a value that is not text) is kept: the caller re-applies its whole WHERE to the rows.
std::expected<bool, std::string> row_matches_predicates(const ValueMap& row, const std::vector<FDWPredicate>& predicates);

// The listed columns of the row (a missing one as NULL), or a copy of the whole row.
ValueMap project_row(const ValueMap& row, const std::optional<std::vector<std::string>>& columns);

// One item of a foreign scan: a row, or an error text that does not end the stream.
using ForeignRowItem = std::expected<ValueMap, std::string>;

class ForeignRowStream {
 public:
  virtual ~ForeignRowStream() = default;
  // None at the end.
  virtual std::optional<ForeignRowItem> next() = 0;
  // Runs `next` n times (an error counts as an item); false when the stream ended first.
  bool skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!next()) return false;
    }
    return true;
  }
};

using MemoryForeignRows = Guarded<std::map<RelationIdentity, std::vector<ValueMap>>>;

// Reads a "memory_fdw" table's rows from the engine's memory store, one row per step under
// the store's read lock, so rows added or removed during the scan are seen. It shares the
// store, so it stays safe to use whatever becomes of the engine.
class MemoryForeignRowStream final : public ForeignRowStream {
 public:
  MemoryForeignRowStream(std::optional<std::size_t> limit, RelationIdentity table, std::vector<FDWPredicate> predicates,
                         std::optional<std::vector<std::string>> columns, std::shared_ptr<MemoryForeignRows> store)
      : limit_(limit),
        table_(std::move(table)),
        predicates_(std::move(predicates)),
        columns_(std::move(columns)),
        store_(std::move(store)) {}

  std::optional<ForeignRowItem> next() override;

 private:
  std::optional<std::size_t> limit_;
  RelationIdentity table_;
  std::vector<FDWPredicate> predicates_;
  std::optional<std::vector<std::string>> columns_;
  std::shared_ptr<MemoryForeignRows> store_;
  std::size_t next_index_ = 0;
  std::size_t emitted_ = 0;
};

}  // namespace zoq_engine::engine_fdw
