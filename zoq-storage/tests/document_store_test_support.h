// Helpers of the document store tests: value builders and a SQLite store over a fresh
// catalog database.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "zoq-storage/sqlite_document_store.h"

namespace zoq_storage::testing {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;

inline Value I(std::int64_t v) { return Value::integer(v); }
inline Value F(double v) { return Value::floating(v); }
inline Value S(std::string v) { return Value::str(std::move(v)); }
inline Value B(std::vector<std::uint8_t> v) { return Value::bytes(std::move(v)); }
inline Value L(std::vector<Value> v) { return Value::list(std::move(v)); }
inline Value M(std::vector<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, std::move(v));
  return Value::map(std::move(m));
}
inline ValueMap Doc(std::vector<std::pair<std::string, Value>> entries) { return M(std::move(entries)).as_map(); }

inline Value float_list(std::size_t n, double scale = 0.5) {
  std::vector<Value> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(F(static_cast<double>(i) * scale));
  return L(std::move(items));
}

inline Value float_matrix(std::size_t rows, std::size_t cols) {
  std::vector<Value> out;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<Value> row;
    for (std::size_t c = 0; c < cols; ++c) row.push_back(F(static_cast<double>(r * cols + c)));
    out.push_back(L(std::move(row)));
  }
  return L(std::move(out));
}

// Equal as stored: same kinds and, for floats, the same bits (Value equality would take
// Int 1 and Float 1.0, or -0.0 and 0.0, for one).
inline bool same_value(const Value& a, const Value& b) {
  using zoq_core::types::value::ValueKind;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Float: return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
    case ValueKind::List: {
      if (a.as_list().size() != b.as_list().size()) return false;
      for (std::size_t i = 0; i < a.as_list().size(); ++i) {
        if (!same_value(a.as_list()[i], b.as_list()[i])) return false;
      }
      return true;
    }
    case ValueKind::Map: {
      if (a.as_map().size() != b.as_map().size()) return false;
      auto ia = a.as_map().begin();
      for (auto ib = b.as_map().begin(); ib != b.as_map().end(); ++ia, ++ib) {
        if (ia->first != ib->first || !same_value(ia->second, ib->second)) return false;
      }
      return true;
    }
    default: return a.eq(b);
  }
}

inline std::string read_data_file(const std::string& name) {
  std::ifstream in(std::string(PELK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class DocumentStoreFixture : public CatalogFixture {
 protected:
  sqlite::document_store::SQLiteDocumentStore store(const std::string& table = "public.t") const {
    return sqlite::document_store::SQLiteDocumentStore(table, db());
  }
};

}  // namespace zoq_storage::testing
