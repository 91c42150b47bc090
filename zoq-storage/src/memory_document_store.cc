#include "zoq-storage/memory_document_store.h"

#include <algorithm>

namespace zoq_storage::document_store::memory {

ProjectedLayout ProjectedLayout::compile(const Layout& layout, std::span<const std::string> names) {
  ProjectedLayout out;
  out.width = names.size();
  for (std::size_t slot = 0; slot < names.size(); ++slot) {
    auto it = std::lower_bound(layout.begin(), layout.end(), names[slot]);
    if (it != layout.end() && *it == names[slot]) {
      out.pairs.emplace_back(static_cast<std::size_t>(it - layout.begin()), slot);
    }
  }
  std::sort(out.pairs.begin(), out.pairs.end());
  return out;
}

void project_document(const Document* doc, const ProjectedLayout* layout, std::span<const std::string> names,
                      bool names_sorted, const Value& null_value, std::vector<const Value*>& out) {
  out.assign(names.size(), &null_value);
  if (!doc) return;
  if (layout) {
    auto pair = layout->pairs.begin();
    std::size_t position = 0;
    for (auto field = doc->begin(); field != doc->end() && pair != layout->pairs.end(); ++field, ++position) {
      while (pair != layout->pairs.end() && pair->first == position) {
        out[pair->second] = &field->second;
        ++pair;
      }
    }
    return;
  }
  if (names_sorted) {
    auto field = doc->begin();
    for (std::size_t slot = 0; slot < names.size(); ++slot) {
      while (field != doc->end() && field->first < names[slot]) ++field;
      if (field != doc->end() && field->first == names[slot]) out[slot] = &field->second;
    }
    return;
  }
  for (std::size_t slot = 0; slot < names.size(); ++slot) {
    if (auto it = doc->find(names[slot]); it != doc->end()) out[slot] = &it->second;
  }
}

std::size_t MemoryDocumentStore::intern_document_layout(const Document& doc) {
  for (std::size_t i = 0; i < layouts_.size(); ++i) {
    const Layout& layout = layouts_[i];
    if (layout.size() != doc.size()) continue;
    if (std::equal(layout.begin(), layout.end(), doc.begin(), [](const std::string& name, const auto& entry) {
          return name == entry.first;
        })) {
      return i;
    }
  }
  Layout names;
  names.reserve(doc.size());
  for (const auto& [name, value] : doc) names.push_back(name);
  layouts_.push_back(std::move(names));
  return layouts_.size() - 1;
}

std::optional<std::size_t> MemoryDocumentStore::layout_of(DocId id) const {
  auto it = document_layouts_.find(id);
  if (it == document_layouts_.end()) return std::nullopt;
  return it->second;
}

StorageResult<void> MemoryDocumentStore::put(DocId id, Document doc) {
  const std::size_t layout = intern_document_layout(doc);
  documents_.insert_or_assign(id, std::move(doc));
  document_layouts_.insert_or_assign(id, layout);
  return {};
}

StorageResult<std::optional<Document>> MemoryDocumentStore::get(DocId id) const {
  auto it = documents_.find(id);
  if (it == documents_.end()) return std::optional<Document>();
  return std::optional<Document>(it->second);
}

StorageResult<bool> MemoryDocumentStore::contains_doc_id(DocId id) const { return documents_.contains(id); }

StorageResult<void> MemoryDocumentStore::delete_doc(DocId id) {
  documents_.erase(id);
  document_layouts_.erase(id);
  return {};
}

StorageResult<void> MemoryDocumentStore::clear() {
  documents_.clear();
  document_layouts_.clear();
  layouts_.clear();
  return {};
}

StorageResult<std::optional<Value>> MemoryDocumentStore::get_field(DocId id, std::string_view field) const {
  auto doc = documents_.find(id);
  if (doc == documents_.end()) return std::optional<Value>();
  auto it = doc->second.find(field);
  if (it == doc->second.end()) return std::optional<Value>();
  return std::optional<Value>(it->second);
}

StorageResult<std::optional<DocId>> MemoryDocumentStore::find_doc_id_by_field(std::string_view field,
                                                                              const Value& value) const {
  for (const auto& [id, doc] : documents_) {
    auto it = doc.find(field);
    if (it != doc.end() && it->second.eq(value)) return std::optional<DocId>(id);
  }
  return std::optional<DocId>();
}

StorageResult<bool> MemoryDocumentStore::patch_fields(DocId id, const FieldPatch& fields) {
  auto doc = documents_.find(id);
  if (doc == documents_.end()) return false;
  for (const auto& [name, value] : fields) {
    if (value.is_null()) {
      if (auto it = doc->second.find(name); it != doc->second.end()) doc->second.erase(it);
    } else {
      doc->second.insert_or_assign(name, value);
    }
  }
  document_layouts_.insert_or_assign(id, intern_document_layout(doc->second));
  return true;
}

StorageResult<std::map<DocId, Document>> MemoryDocumentStore::get_many(std::span<const DocId> ids) const {
  std::map<DocId, Document> out;
  for (DocId id : ids) {
    if (auto it = documents_.find(id); it != documents_.end()) out.insert_or_assign(id, it->second);
  }
  return out;
}

namespace {

std::vector<Value> copy_fields(const Document& doc, std::span<const std::string> names) {
  std::vector<Value> values;
  values.reserve(names.size());
  for (const auto& name : names) {
    auto it = doc.find(name);
    values.push_back(it == doc.end() ? Value::null() : it->second);
  }
  return values;
}

}  // namespace

StorageResult<std::map<DocId, std::vector<Value>>> MemoryDocumentStore::get_fields_multi(
    std::span<const DocId> ids, std::span<const std::string> fields) const {
  std::map<DocId, std::vector<Value>> out;
  for (DocId id : ids) {
    if (auto it = documents_.find(id); it != documents_.end()) out.insert_or_assign(id, copy_fields(it->second, fields));
  }
  return out;
}

StorageResult<void> MemoryDocumentStore::for_each_fields_multi(std::span<const DocId> ids,
                                                               std::span<const std::string> fields,
                                                               const OwnedFieldsVisitor& visit) const {
  for (DocId id : ids) {
    auto it = documents_.find(id);
    std::vector<Value> values =
        it == documents_.end() ? std::vector<Value>(fields.size()) : copy_fields(it->second, fields);
    if (!visit(id, std::move(values))) break;
  }
  return {};
}

void MemoryDocumentStore::visit_fields_multi_ref_with_presence(std::span<const DocId> ids,
                                                               std::span<const std::string> names,
                                                               const PresenceFieldsVisitor& visit) const {
  const Value null_value;
  std::vector<const Value*> out;
  out.reserve(names.size());
  const bool names_sorted = std::is_sorted(names.begin(), names.end());
  std::vector<ProjectedLayout> compiled;
  compiled.reserve(layouts_.size());
  for (const auto& layout : layouts_) compiled.push_back(ProjectedLayout::compile(layout, names));

  const bool ordered_walk =
      ids.size() >= 2 && std::is_sorted(ids.begin(), ids.end()) &&
      (8 * ids.size() >= documents_.size() || ids.back() - ids.front() < 8 * static_cast<DocId>(ids.size()));
  auto doc_cursor = ordered_walk ? documents_.lower_bound(ids.front()) : documents_.end();
  auto layout_cursor = ordered_walk ? document_layouts_.lower_bound(ids.front()) : document_layouts_.end();

  for (DocId id : ids) {
    const Document* doc = nullptr;
    std::optional<std::size_t> layout_id;
    if (ordered_walk) {
      while (doc_cursor != documents_.end() && doc_cursor->first < id) ++doc_cursor;
      while (layout_cursor != document_layouts_.end() && layout_cursor->first < id) ++layout_cursor;
      if (doc_cursor != documents_.end() && doc_cursor->first == id) doc = &doc_cursor->second;
      if (layout_cursor != document_layouts_.end() && layout_cursor->first == id) layout_id = layout_cursor->second;
    } else {
      if (auto it = documents_.find(id); it != documents_.end()) doc = &it->second;
      if (auto it = document_layouts_.find(id); it != document_layouts_.end()) layout_id = it->second;
    }
    const ProjectedLayout* projected =
        doc && layout_id && *layout_id < compiled.size() ? &compiled[*layout_id] : nullptr;
    project_document(doc, projected, names, names_sorted, null_value, out);
    if (!visit(id, doc != nullptr, out)) return;
  }
}

StorageResult<void> MemoryDocumentStore::for_each_fields_multi_ref(std::span<const DocId> ids,
                                                                   std::span<const std::string> fields,
                                                                   const RefFieldsVisitor& visit) const {
  visit_fields_multi_ref_with_presence(
      ids, fields, [&](DocId id, bool, std::span<const Value* const> values) { return visit(id, values); });
  return {};
}

StorageResult<void> MemoryDocumentStore::for_each_fields_multi_ref_with_presence(
    std::span<const DocId> ids, std::span<const std::string> fields, const PresenceFieldsVisitor& visit) const {
  visit_fields_multi_ref_with_presence(ids, fields, visit);
  return {};
}

StorageResult<std::map<DocId, Value>> MemoryDocumentStore::get_fields_bulk(std::span<const DocId> ids,
                                                                           std::string_view field) const {
  std::map<DocId, Value> out;
  for (DocId id : ids) {
    auto v = get_field(id, field);
    out.insert_or_assign(id, v->value_or(Value::null()));
  }
  return out;
}

StorageResult<bool> MemoryDocumentStore::has_value(std::string_view field, const Value& value) const {
  for (const auto& [id, doc] : documents_) {
    auto it = doc.find(field);
    if (it != doc.end() && it->second.eq(value)) return true;
  }
  return false;
}

StorageResult<std::optional<DocId>> MemoryDocumentStore::find_doc_id_by_fields(std::span<const std::string> fields,
                                                                               std::span<const Value> values) const {
  if (fields.empty() || fields.size() != values.size()) return std::optional<DocId>();
  const Value null_value;
  for (const auto& [id, doc] : documents_) {
    bool all = true;
    for (std::size_t i = 0; i < fields.size() && all; ++i) {
      auto it = doc.find(fields[i]);
      all = (it == doc.end() ? null_value : it->second).eq(values[i]);
    }
    if (all) return std::optional<DocId>(id);
  }
  return std::optional<DocId>();
}

StorageResult<std::optional<Value>> MemoryDocumentStore::eval_path(DocId id, std::span<const PathSegment> path) const {
  auto it = documents_.find(id);
  if (it == documents_.end()) return std::optional<Value>();
  return eval_path_in_document(it->second, path);
}

StorageResult<std::vector<DocId>> MemoryDocumentStore::doc_ids() const {
  std::vector<DocId> ids;
  ids.reserve(documents_.size());
  for (const auto& [id, doc] : documents_) ids.push_back(id);
  return ids;
}

StorageResult<std::optional<DocId>> MemoryDocumentStore::next_doc_id(std::optional<DocId> after) const {
  auto it = after ? documents_.upper_bound(*after) : documents_.begin();
  if (it == documents_.end()) return std::optional<DocId>();
  return std::optional<DocId>(it->first);
}

StorageResult<std::vector<DocId>> MemoryDocumentStore::next_doc_ids(std::optional<DocId> after,
                                                                    std::size_t limit) const {
  std::vector<DocId> ids;
  if (limit == 0) return ids;
  for (auto it = after ? documents_.upper_bound(*after) : documents_.begin();
       it != documents_.end() && ids.size() < limit; ++it) {
    ids.push_back(it->first);
  }
  return ids;
}

StorageResult<DocId> MemoryDocumentStore::max_doc_id() const {
  return documents_.empty() ? DocId{0} : documents_.rbegin()->first;
}

StorageResult<std::size_t> MemoryDocumentStore::len() const { return documents_.size(); }

StorageResult<bool> MemoryDocumentStore::is_empty() const { return documents_.empty(); }

StorageResult<DocumentIterator> MemoryDocumentStore::iter_all() const {
  std::vector<std::pair<DocId, Document>> pairs(documents_.begin(), documents_.end());
  return DocumentIterator(std::move(pairs));
}

StorageResult<std::shared_ptr<DocumentStore>> MemoryDocumentStore::snapshot() const {
  return std::shared_ptr<DocumentStore>(std::make_shared<MemoryDocumentStore>(*this));
}

StorageResult<std::unique_ptr<DocumentStore>> MemoryDocumentStore::writable_snapshot() const {
  return std::unique_ptr<DocumentStore>(std::make_unique<MemoryDocumentStore>(*this));
}

}  // namespace zoq_storage::document_store::memory
