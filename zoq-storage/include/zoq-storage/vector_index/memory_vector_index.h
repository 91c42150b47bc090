// The exact in-memory vector index of a field without index method: every document's vectors
// in an ordered map, every query scored against all of them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::vector_index {

class MemoryVectorIndex final : public VectorIndex {
 public:
  explicit MemoryVectorIndex(std::uint32_t dimensions) : dimensions_(dimensions) {}

  std::uint32_t dimensions() const override { return dimensions_; }
  std::string_view index_kind() const override { return "memory-bruteforce"; }
  StorageResult<void> add(std::uint64_t doc_id, Vector vector) override;
  StorageResult<void> add_many(std::uint64_t doc_id, std::vector<Vector> vectors) override;
  StorageResult<void> delete_doc(std::uint64_t doc_id) override;
  StorageResult<void> clear() override;
  StorageResult<PostingList> search_knn(std::span<const float> query, std::size_t k) const override;
  StorageResult<PostingList> search_threshold(std::span<const float> query, float threshold) const override;
  StorageResult<std::size_t> count() const override;
  StorageResult<std::shared_ptr<const VectorIndex>> snapshot() const override;
  StorageResult<std::unique_ptr<VectorIndex>> writable_snapshot() const override;

 private:
  // A document is present only with at least one vector.
  std::map<std::uint64_t, std::vector<Vector>> vectors_;
  std::uint32_t dimensions_;
};

}  // namespace zoq_storage::vector_index
