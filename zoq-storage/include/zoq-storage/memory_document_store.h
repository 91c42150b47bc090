// The document store of an engine running without persistent storage: one table's documents
// in process memory, with the field-name set (layout) of every document remembered so that
// multi-field reads project a document in one pass instead of a map search per field. It
// never fails; snapshots are deep copies.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zoq-storage/document_store.h"

namespace zoq_storage::document_store::memory {

// The field names of a document, ascending.
using Layout = std::vector<std::string>;

// Where the requested names sit in one layout: (position in the layout, output slot) pairs
// sorted by position then slot, and the number of requested names.
struct ProjectedLayout {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t width = 0;

  static ProjectedLayout compile(const Layout& layout, std::span<const std::string> names);
};

// Fills `out` with one reference per requested name: the document's value, or `null_value`.
void project_document(const Document* doc, const ProjectedLayout* layout, std::span<const std::string> names,
                      bool names_sorted, const Value& null_value, std::vector<const Value*>& out);

class MemoryDocumentStore final : public DocumentStore {
 public:
  MemoryDocumentStore() = default;

  // The id of the layout equal to the document's field names, added when new.
  std::size_t intern_document_layout(const Document& doc);
  const std::vector<Layout>& layouts() const { return layouts_; }
  std::optional<std::size_t> layout_of(DocId id) const;

  StorageResult<void> put(DocId id, Document doc) override;
  StorageResult<std::optional<Document>> get(DocId id) const override;
  StorageResult<bool> contains_doc_id(DocId id) const override;
  StorageResult<void> delete_doc(DocId id) override;
  StorageResult<void> clear() override;
  StorageResult<std::optional<Value>> get_field(DocId id, std::string_view field) const override;
  StorageResult<std::optional<DocId>> find_doc_id_by_field(std::string_view field, const Value& value) const override;
  // False for a missing document, even with an empty patch.
  StorageResult<bool> patch_fields(DocId id, const FieldPatch& fields) override;
  StorageResult<std::map<DocId, Document>> get_many(std::span<const DocId> ids) const override;
  // No field names: every existing requested id maps to an empty list.
  StorageResult<std::map<DocId, std::vector<Value>>> get_fields_multi(
      std::span<const DocId> ids, std::span<const std::string> fields) const override;
  StorageResult<void> for_each_fields_multi(std::span<const DocId> ids, std::span<const std::string> fields,
                                            const OwnedFieldsVisitor& visit) const override;
  StorageResult<void> for_each_fields_multi_ref(std::span<const DocId> ids, std::span<const std::string> fields,
                                                const RefFieldsVisitor& visit) const override;
  StorageResult<void> for_each_fields_multi_ref_with_presence(std::span<const DocId> ids,
                                                              std::span<const std::string> fields,
                                                              const PresenceFieldsVisitor& visit) const override;
  StorageResult<std::map<DocId, Value>> get_fields_bulk(std::span<const DocId> ids,
                                                        std::string_view field) const override;
  StorageResult<bool> has_value(std::string_view field, const Value& value) const override;
  StorageResult<std::optional<DocId>> find_doc_id_by_fields(std::span<const std::string> fields,
                                                            std::span<const Value> values) const override;
  StorageResult<std::optional<Value>> eval_path(DocId id, std::span<const PathSegment> path) const override;
  StorageResult<std::vector<DocId>> doc_ids() const override;
  StorageResult<std::optional<DocId>> next_doc_id(std::optional<DocId> after) const override;
  StorageResult<std::vector<DocId>> next_doc_ids(std::optional<DocId> after, std::size_t limit) const override;
  StorageResult<DocId> max_doc_id() const override;
  StorageResult<std::size_t> len() const override;
  StorageResult<bool> is_empty() const override;
  StorageResult<DocumentIterator> iter_all() const override;
  StorageResult<std::shared_ptr<DocumentStore>> snapshot() const override;
  StorageResult<std::unique_ptr<DocumentStore>> writable_snapshot() const override;

 private:
  void visit_fields_multi_ref_with_presence(std::span<const DocId> ids, std::span<const std::string> names,
                                            const PresenceFieldsVisitor& visit) const;

  std::vector<Layout> layouts_;
  std::map<DocId, Document> documents_;
  std::map<DocId, std::size_t> document_layouts_;
};

}  // namespace zoq_storage::document_store::memory
