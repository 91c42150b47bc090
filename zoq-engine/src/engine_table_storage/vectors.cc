// Vector fields of a table: installing a field with its fixed dimension (saved in the table's
// schema) and checking the vector values a document brings before it is written.
#include <cmath>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

StorageResult<bool> Engine::create_vector_field(std::string_view table, std::string_view field, std::uint32_t dimension) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    auto q = e.try_resolve_table_name(table);
    if (!q) return std::unexpected(std::move(q.error()));
    if (!*q) return std::unexpected(StorageBackendError::other(fmt::format("table `{}` does not exist", table)));
    auto t = e.try_table(**q);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!*t) {
      return std::unexpected(
          StorageBackendError::other(fmt::format("table `{}` disappeared while installing vector field `{}`", **q, field)));
    }
    const std::string f(field);
    auto existing = (*t)->vector_indexes.read([&](const auto& m) -> std::optional<std::uint32_t> {
      auto it = m.find(f);
      if (it == m.end()) return std::nullopt;
      return it->second.dimensions;
    });
    if (existing) {
      if (*existing == dimension) return false;
      return std::unexpected(StorageBackendError::other(
          fmt::format("vector field `{}.{}` has dimension {}, requested {}", **q, f, *existing, dimension)));
    }
    (*t)->vector_indexes.write([&](auto& m) { m[f] = VectorFieldSlot{dimension}; });
    if (auto r = e.try_save_table_schema(**q, **t); !r) {
      (*t)->vector_indexes.write([&](auto& m) { m.erase(f); });
      return std::unexpected(std::move(r.error()));
    }
    return true;
  });
}

SQLResult<void> Engine::validate_vector_values(std::string_view table,
                                               const std::map<std::string, std::vector<std::vector<float>>>& values) {
  auto t = try_table(table);
  if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", table, t.error().display())));
  if (!*t) return std::unexpected(SQLError::unknown_table(std::string(table)));
  return (*t)->vector_indexes.read([&](const auto& fields) -> SQLResult<void> {
    for (const auto& [field, vectors] : values) {
      auto it = fields.find(field);
      if (it == fields.end()) return std::unexpected(SQLError::unknown_column(fmt::format("{}.{}", table, field)));
      for (const auto& v : vectors) {
        if (v.size() != it->second.dimensions) return std::unexpected(SQLError::vector_dim_mismatch(it->second.dimensions, v.size()));
      }
      for (std::size_t i = 0; i < vectors.size(); ++i) {
        for (std::size_t j = 0; j < vectors[i].size(); ++j) {
          if (!std::isfinite(vectors[i][j])) {
            return std::unexpected(SQLError::type_mismatch(fmt::format(
                "vector field `{}.{}` vector {} component {} must be finite, got {}", table, field, i, j, vectors[i][j])));
          }
        }
      }
    }
    return {};
  });
}

}  // namespace zoq_engine
