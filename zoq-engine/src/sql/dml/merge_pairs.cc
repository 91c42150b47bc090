// Encoding of MERGE pairs as spillable rows and back.
#include "merge_pairs.h"

#include <fmt/format.h>

#include "zoq-core/debug_text.h"

namespace zoq_engine::sql::dml {

namespace {

constexpr std::string_view kDocIdColumn = "__zoq_merge_pair_doc_id";

std::string target_column(std::size_t i) { return fmt::format("__zoq_merge_target_{}", i); }
std::string source_column(std::size_t j) { return fmt::format("__zoq_merge_source_{}", j); }

Value value_or_null(const Row& row, const std::string& key) {
  auto it = row.find(key);
  return it == row.end() ? Value::null() : it->second;
}

// An optional "+" then decimal digits, within 64 bits unsigned.
std::expected<std::uint64_t, std::string_view> parse_u64(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected("invalid digit found in string");
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
  }
  for (char c : text) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::unexpected("number too large to fit in target type");
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::vector<std::string> merge_pair_schema(const std::vector<std::string>& target_names,
                                           const std::vector<std::string>& source_names) {
  std::vector<std::string> out;
  out.reserve(1 + target_names.size() + source_names.size());
  out.emplace_back(kDocIdColumn);
  for (std::size_t i = 0; i < target_names.size(); ++i) out.push_back(target_column(i));
  for (std::size_t j = 0; j < source_names.size(); ++j) out.push_back(source_column(j));
  return out;
}

Row encode_merge_pair(bool matched, std::uint64_t doc_id, const Row& target, const Row& source,
                      const std::vector<std::string>& target_names, const std::vector<std::string>& source_names) {
  Row out;
  out.insert_or_assign(std::string(kDocIdColumn), matched ? Value::str(std::to_string(doc_id)) : Value::null());
  for (std::size_t i = 0; i < target_names.size(); ++i) {
    out.insert_or_assign(target_column(i), value_or_null(target, target_names[i]));
  }
  for (std::size_t j = 0; j < source_names.size(); ++j) {
    out.insert_or_assign(source_column(j), value_or_null(source, source_names[j]));
  }
  return out;
}

SQLResult<MergePairing> decode_merge_pair(const Row& pair, const std::vector<std::string>& target_names,
                                          const std::vector<std::string>& source_names) {
  MergePairing out;
  if (auto it = pair.find(kDocIdColumn); it != pair.end() && !it->second.is_null()) {
    if (it->second.kind() != zoq_core::types::value::ValueKind::Str) {
      return std::unexpected(SQLError::internal(fmt::format("invalid spilled MERGE document id value {}",
                                                            zoq_core::debug_text::to_debug_string(it->second))));
    }
    auto id = parse_u64(it->second.as_str());
    if (!id) {
      return std::unexpected(SQLError::internal(
          fmt::format("invalid spilled MERGE document id `{}`: {}", it->second.as_str(), id.error())));
    }
    out.doc_id = *id;
  }
  for (std::size_t i = 0; i < target_names.size(); ++i) {
    out.target.insert_or_assign(target_names[i], value_or_null(pair, target_column(i)));
  }
  for (std::size_t j = 0; j < source_names.size(); ++j) {
    out.source.insert_or_assign(source_names[j], value_or_null(pair, source_column(j)));
  }
  out.decoded = true;
  return out;
}

Row merge_source_index_row(std::uint64_t position) {
  Row out;
  out.insert_or_assign("source_index", Value::str(std::to_string(position)));
  return out;
}

}  // namespace zoq_engine::sql::dml
