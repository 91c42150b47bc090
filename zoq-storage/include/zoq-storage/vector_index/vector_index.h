// The interface of every vector index: the embedding vectors of one vector field of a table,
// several per document if need be, searched by cosine similarity. Results are posting lists in
// ascending document id whose scores are the documents' best cosine similarity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::vector_index {

using backend::StorageBackendError;
using backend::StorageResult;
using zoq_core::posting_list::PostingList;

// One embedding: single-precision components, exactly `dimensions()` of them, all finite.
using Vector = std::vector<float>;

// The operations keep this order; implementations override them in the same order. Writes
// need exclusive access (the caller serialises them); reads never modify the index, so a
// snapshot may be searched from several threads at once.
class VectorIndex {
 public:
  virtual ~VectorIndex() = default;

  // The dimension count every stored vector and every query must have.
  virtual std::uint32_t dimensions() const = 0;
  // A fixed name of the implementation ("memory-bruteforce", "sqlite-bruteforce", ...).
  virtual std::string_view index_kind() const = 0;
  // The document's vectors become exactly this one vector (ordinal 0).
  virtual StorageResult<void> add(std::uint64_t doc_id, Vector vector) = 0;
  // The document's vectors become exactly this list, ordinals in list order; an empty list
  // removes the document.
  virtual StorageResult<void> add_many(std::uint64_t doc_id, std::vector<Vector> vectors) = 0;
  // Removes the document and all its vectors; an absent document is not an error.
  virtual StorageResult<void> delete_doc(std::uint64_t doc_id) = 0;
  virtual StorageResult<void> clear() = 0;
  // The k documents with the highest scores (ties to the smaller id), in document-id order.
  virtual StorageResult<PostingList> search_knn(std::span<const float> query, std::size_t k) const = 0;
  // Every document whose score is at least `threshold`, in document-id order.
  virtual StorageResult<PostingList> search_threshold(std::span<const float> query, float threshold) const = 0;
  // The number of stored vectors, not of documents.
  virtual StorageResult<std::size_t> count() const = 0;
  // Rebuilds or checks derived state (trained clusters, a graph); nothing to do by default.
  virtual StorageResult<void> initialize() { return {}; }
  // A read-only view for searches that must not see later changes of an in-memory index.
  virtual StorageResult<std::shared_ptr<const VectorIndex>> snapshot() const = 0;
  // A modifiable copy, so that a transaction frame can restore the in-memory state. Fails
  // unless the implementation supports it.
  virtual StorageResult<std::unique_ptr<VectorIndex>> writable_snapshot() const;
};

}  // namespace zoq_storage::vector_index
