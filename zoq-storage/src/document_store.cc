#include "zoq-storage/document_store.h"

#include <algorithm>

namespace zoq_storage::document_store {

using zoq_core::types::value::ValueKind;

StorageResult<std::optional<Document>> DocumentStore::get_selected(DocId id,
                                                                   std::span<const std::string> fields) const {
  auto doc = get(id);
  if (!doc || !*doc) return doc;
  std::erase_if(**doc, [&](const auto& entry) {
    return std::find(fields.begin(), fields.end(), entry.first) == fields.end();
  });
  return doc;
}

StorageResult<std::vector<FieldRow>> DocumentStore::scan_fields(std::optional<DocId> after, std::size_t limit,
                                                                std::span<const std::string> fields) const {
  auto ids = next_doc_ids(after, limit);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<FieldRow> rows;
  rows.reserve(ids->size());
  if (fields.empty()) {
    for (DocId id : *ids) rows.emplace_back(id, std::vector<Value>{});
    return rows;
  }
  auto found = get_fields_multi(*ids, fields);
  if (!found) return std::unexpected(std::move(found.error()));
  for (DocId id : *ids) {
    // A document listed a moment ago may have gone since.
    if (auto node = found->extract(id)) rows.emplace_back(id, std::move(node.mapped()));
  }
  return rows;
}

std::optional<Value> eval_path_in_document(const Document& doc, std::span<const PathSegment> path) {
  if (path.empty() || path.front().kind != PathSegment::Kind::Field) return std::nullopt;
  auto found = doc.find(path.front().name);
  if (found == doc.end()) return std::nullopt;
  Value current = found->second;
  for (const PathSegment& seg : path.subspan(1)) {
    switch (current.kind()) {
      case ValueKind::List: {
        auto& items = current.as_list();
        if (seg.kind == PathSegment::Kind::Index) {
          if (seg.index >= items.size()) return std::nullopt;
          Value next = std::move(items[seg.index]);
          current = std::move(next);
        } else {
          Value::List picked;
          for (auto& item : items) {
            if (auto* m = item.get_if<ValueKind::Map>()) {
              if (auto it = m->find(seg.name); it != m->end()) picked.push_back(std::move(it->second));
            }
          }
          current = Value::list(std::move(picked));
        }
        break;
      }
      case ValueKind::Map: {
        if (seg.kind == PathSegment::Kind::Index) return std::nullopt;
        auto& m = current.as_map();
        auto it = m.find(seg.name);
        if (it == m.end()) return std::nullopt;
        Value next = std::move(it->second);
        current = std::move(next);
        break;
      }
      default: return std::nullopt;
    }
  }
  return current;
}

}  // namespace zoq_storage::document_store
