// The scan of one stored table as a FROM item. The block's hints decide what it reads: the
// conjuncts it must enforce pick candidate documents through the table's value indexes (an
// equality on the primary key reads one document, not the table), only the columns the block
// needs are fetched, and the conjuncts are tested inside the scan on the fetched values when
// they compile to a positional predicate, else by a Filter right above it.
//
// An index answer only narrows the candidates: every candidate is still tested against the
// whole filter, so the rows are exactly those a full scan would keep.
#include <algorithm>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "query_roads.h"
#include "table_aggregate_input.h"
#include "zoq-execution/projected_predicate.h"
#include "zoq-execution/relational/filter.h"
#include "zoq-execution/scan.h"

namespace zoq_engine::sql::select {

namespace {

using zoq_core::predicate::Predicate;
using zoq_core::types::value::ValueKind;
using zoq_execution::physical::ExecResult;
using zoq_execution::projected_predicate::ProjectedPredicate;
using zoq_sql::ast::expressions::BinaryOp;
using zoq_storage::document_store::DocId;

// The hidden column that carries a row's document id.
constexpr std::string_view kDocId = "_doc_id";

class StoredTableSource final : public zoq_execution::scan::RowSource {
 public:
  // With `doc_id_key`, each row also carries its document id under that key, and the id is
  // the predicate's last value, after the fields.
  StoredTableSource(TableRef table, std::vector<std::string> fields, std::vector<std::string> keys,
                    std::optional<std::string> doc_id_key, std::optional<std::vector<DocId>> candidates,
                    std::optional<ProjectedPredicate> predicate, zoq_core::cancel::CancellationToken cancel)
      : table_(std::move(table)), fields_(std::move(fields)), keys_(std::move(keys)),
        doc_id_key_(std::move(doc_id_key)), candidates_(std::move(candidates)), predicate_(std::move(predicate)),
        cancel_(std::move(cancel)) {
    schema_ = keys_;
    if (doc_id_key_) schema_.push_back(*doc_id_key_);
  }

  std::span<const std::string> schema() const override { return schema_; }

  ExecResult<std::optional<Row>> next_row() override {
    if (pending_.empty()) {
      auto batch = next_batch(zoq_execution::scan::kBatchRows);
      if (!batch) return std::unexpected(batch.error());
      for (auto& r : *batch) pending_.push_back(std::move(r));
    }
    if (pending_.empty()) return std::optional<Row>{};
    auto row = std::move(pending_.front());
    pending_.pop_front();
    return std::optional<Row>(std::move(row));
  }

  ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) override {
    std::vector<Row> rows;
    // A batch whose every row the predicate rejects must not read as the end of the table.
    while (rows.empty() && !done_) {
      if (!cancel_.check()) return std::unexpected(ExecError::sql(SQLError::cancelled()));
      auto read = read_batch(std::max<std::size_t>(max_rows, 1), rows);
      if (!read) return std::unexpected(read.error());
    }
    return rows;
  }

  // Grouping straight over the table: each document's values go to the aggregate by slot.
  ExecResult<bool> consume_into_aggregate(zoq_execution::relational::aggregate::AggregateExecutor& executor) override {
    if (next_ != 0 || after_ || done_ || !pending_.empty() || doc_id_key_) return false;
    auto pushed = push_table_rows_into_aggregate(
        TableReadSpec{&table_, fields_, keys_, &candidates_, &predicate_, &cancel_}, executor);
    if (pushed && *pushed) done_ = true;
    return pushed;
  }

 private:
  ExecResult<void> read_batch(std::size_t max_rows, std::vector<Row>& rows) {
    using Fields = std::vector<zoq_storage::document_store::FieldRow>;
    auto read = table_->document_store.read([&](const auto& store) -> zoq_storage::backend::StorageResult<Fields> {
      if (!candidates_) {
        // The table in id order, a page at a time: ids and the needed fields in one read.
        auto page = store->scan_fields(after_, max_rows, fields_);
        if (!page) return std::unexpected(std::move(page.error()));
        if (page->empty()) {
          done_ = true;
        } else {
          after_ = page->back().first;
        }
        return page;
      }
      const auto end = std::min(candidates_->size(), next_ + max_rows);
      const std::span<const DocId> ids(candidates_->data() + next_, end - next_);
      next_ = end;
      Fields out;
      if (ids.empty()) {
        done_ = true;
        return out;
      }
      out.reserve(ids.size());
      if (fields_.empty()) {
        // Nothing to fetch; only whether each candidate still exists.
        for (auto id : ids) {
          auto has = store->contains_doc_id(id);
          if (!has) return std::unexpected(std::move(has.error()));
          if (*has) out.emplace_back(id, std::vector<Value>{});
        }
        return out;
      }
      auto found = store->get_fields_multi(ids, fields_);
      if (!found) return std::unexpected(std::move(found.error()));
      // Candidates come ascending; one that has gone since is passed over.
      for (auto id : ids) {
        if (auto node = found->extract(id)) out.emplace_back(id, std::move(node.mapped()));
      }
      return out;
    });
    if (!read) {
      return std::unexpected(
          ExecError::sql(SQLError::internal(fmt::format("scan table rows: {}", read.error().display()))));
    }
    const Value null = Value::null();
    std::vector<const Value*> candidate(fields_.size() + (doc_id_key_ ? 1 : 0), &null);
    rows.reserve(rows.size() + read->size());
    for (auto& [id, values] : *read) {
      std::optional<Value> doc_id;
      if (doc_id_key_) {
        if (id > static_cast<DocId>(std::numeric_limits<std::int64_t>::max())) {
          return std::unexpected(ExecError::sql(
              SQLError::type_mismatch(fmt::format("document id {} exceeds the SQL BIGINT range", id))));
        }
        doc_id = Value::integer(static_cast<std::int64_t>(id));
      }
      if (predicate_) {
        for (std::size_t i = 0; i < fields_.size(); ++i) candidate[i] = i < values.size() ? &values[i] : &null;
        if (doc_id) candidate.back() = &*doc_id;
        auto keep = predicate_->keep(candidate);
        if (!keep) return std::unexpected(ExecError::sql(std::move(keep.error())));
        if (!*keep) continue;
      }
      Row row;
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        row.emplace_hint(row.end(), keys_[i], i < values.size() ? std::move(values[i]) : Value::null());
      }
      if (doc_id) row.insert_or_assign(*doc_id_key_, std::move(*doc_id));
      rows.push_back(std::move(row));
    }
    return {};
  }

  TableRef table_;
  std::vector<std::string> fields_;
  std::vector<std::string> keys_;
  std::optional<std::string> doc_id_key_;
  std::vector<std::string> schema_;
  std::optional<std::vector<DocId>> candidates_;
  std::optional<ProjectedPredicate> predicate_;
  zoq_core::cancel::CancellationToken cancel_;
  std::size_t next_ = 0;
  std::optional<DocId> after_;
  std::deque<Row> pending_;
  bool done_ = false;
};

// Whether the index of a column declared with `type` compares `v` the way the row filter does.
bool index_comparable(const zoq_sql::ast::ColumnType& type, const Value& v) {
  const auto k = v.kind();
  if (std::holds_alternative<zoq_sql::ast::ColumnType::Integer>(type.node) ||
      std::holds_alternative<zoq_sql::ast::ColumnType::Real>(type.node) ||
      std::holds_alternative<zoq_sql::ast::ColumnType::Numeric>(type.node)) {
    return k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Decimal;
  }
  if (std::holds_alternative<zoq_sql::ast::ColumnType::Text>(type.node)) return k == ValueKind::Str;
  return false;
}

struct IndexProbe {
  std::string column;
  Predicate predicate;
};

class ProbeBuilder {
 public:
  ProbeBuilder(Engine& engine, const std::string& qualifier,
               const std::map<std::string, zoq_sql::ast::ColumnType>& types, Params params, CteScope& scope)
      : engine_(engine), qualifier_(qualifier), types_(types), params_(params), scope_(scope) {}

  std::optional<IndexProbe> probe(const ScalarExpr& e) const {
    if (const auto* b = std::get_if<ScalarExpr::Binary>(&e.node)) {
      auto op = b->op;
      auto column = column_of(*b->lhs);
      const ScalarExpr* other = &*b->rhs;
      if (!column) {
        column = column_of(*b->rhs);
        other = &*b->lhs;
        op = flipped(op);
      }
      if (!column) return std::nullopt;
      auto v = constant(*other, *column);
      if (!v) return std::nullopt;
      if (*column == kDocId && op != BinaryOp::Equal) return std::nullopt;
      switch (op) {
        case BinaryOp::Equal: return IndexProbe{*column, Predicate{Predicate::Equals{std::move(*v)}}};
        case BinaryOp::Less: return IndexProbe{*column, Predicate{Predicate::LessThan{std::move(*v)}}};
        case BinaryOp::LessEqual: return IndexProbe{*column, Predicate{Predicate::LessThanOrEqual{std::move(*v)}}};
        case BinaryOp::Greater: return IndexProbe{*column, Predicate{Predicate::GreaterThan{std::move(*v)}}};
        case BinaryOp::GreaterEqual: return IndexProbe{*column, Predicate{Predicate::GreaterThanOrEqual{std::move(*v)}}};
        default: return std::nullopt;
      }
    }
    if (const auto* b = std::get_if<ScalarExpr::Between>(&e.node)) {
      auto column = column_of(*b->expr);
      if (!column || *column == kDocId) return std::nullopt;
      auto low = constant(*b->low, *column);
      auto high = constant(*b->high, *column);
      if (!low || !high) return std::nullopt;
      return IndexProbe{*column, Predicate{Predicate::Between{std::move(*low), std::move(*high)}}};
    }
    if (const auto* in = std::get_if<ScalarExpr::InList>(&e.node); in && !in->negated) {
      auto column = column_of(*in->expr);
      if (!column) return std::nullopt;
      zoq_core::predicate::ValueSet values;
      for (const auto& item : in->list) {
        if (const auto* lit = std::get_if<ScalarExpr::Literal>(&item.node); lit && lit->value.is_null()) continue;
        auto v = constant(item, *column);
        if (!v) return std::nullopt;
        values.insert(std::move(*v));
      }
      return IndexProbe{*column, Predicate{Predicate::InSet{std::move(values)}}};
    }
    if (const auto* n = std::get_if<ScalarExpr::IsNull>(&e.node); n && !n->negated) {
      auto column = column_of(*n->expr);
      if (!column || *column == kDocId) return std::nullopt;
      return IndexProbe{*column, Predicate{Predicate::IsNull{}}};
    }
    return std::nullopt;
  }

 private:
  static BinaryOp flipped(BinaryOp op) {
    switch (op) {
      case BinaryOp::Less: return BinaryOp::Greater;
      case BinaryOp::LessEqual: return BinaryOp::GreaterEqual;
      case BinaryOp::Greater: return BinaryOp::Less;
      case BinaryOp::GreaterEqual: return BinaryOp::LessEqual;
      default: return op;
    }
  }

  std::optional<std::string> column_of(const ScalarExpr& e) const {
    std::string name;
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) {
      name = c->name;
    } else if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node); q && q->qualifier == qualifier_) {
      name = q->column;
    } else {
      return std::nullopt;
    }
    if (!types_.contains(name)) return std::nullopt;
    return name;
  }

  std::optional<Value> constant(const ScalarExpr& e, const std::string& column) const {
    std::optional<Value> v;
    if (const auto* lit = std::get_if<ScalarExpr::Literal>(&e.node)) v = lit->value;
    if (const auto* p = std::get_if<ScalarExpr::Param>(&e.node)) {
      if (p->number == 0 || p->number > params_.size()) return std::nullopt;
      const auto* scalar = std::get_if<zoq_sql::params::SQLParam::Scalar>(&params_[p->number - 1].payload());
      if (!scalar) return std::nullopt;
      v = scalar->value;
    }
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node); q && q->qualifier != qualifier_) {
      // A column of an enclosing query's row: fixed for this run of the block.
      if (scope_.outer_rows.empty()) return std::nullopt;
      auto outer = eval_without_row(engine_, e, params_, scope_);
      if (!outer) return std::nullopt;
      v = std::move(*outer);
    }
    if (!v || v->is_null() || !index_comparable(types_.at(column), *v)) return std::nullopt;
    return v;
  }

  Engine& engine_;
  const std::string& qualifier_;
  const std::map<std::string, zoq_sql::ast::ColumnType>& types_;
  Params params_;
  CteScope& scope_;
};

// A lower and an upper bound on one column probe the index once, as an inclusive range (the
// candidates are tested against the exact bounds afterwards): two half-open probes would each
// list most of the table.
void merge_bounds(std::vector<IndexProbe>& probes) {
  auto lower = [](const Predicate& p) -> const Value* {
    if (const auto* g = std::get_if<Predicate::GreaterThan>(&p.node)) return &g->value;
    if (const auto* g = std::get_if<Predicate::GreaterThanOrEqual>(&p.node)) return &g->value;
    return nullptr;
  };
  auto upper = [](const Predicate& p) -> const Value* {
    if (const auto* l = std::get_if<Predicate::LessThan>(&p.node)) return &l->value;
    if (const auto* l = std::get_if<Predicate::LessThanOrEqual>(&p.node)) return &l->value;
    return nullptr;
  };
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Value* low = lower(probes[i].predicate);
    if (!low) continue;
    for (std::size_t j = 0; j < probes.size(); ++j) {
      const Value* high = upper(probes[j].predicate);
      if (j == i || !high || probes[j].column != probes[i].column) continue;
      probes[i].predicate = Predicate{Predicate::Between{*low, *high}};
      probes.erase(probes.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
  }
}

// The documents an equality or IN list on the document id names, ascending.
zoq_core::posting_list::PostingList doc_id_postings(const Predicate& predicate) {
  std::vector<DocId> ids;
  auto add = [&](const Value& v) {
    if (v.kind() == ValueKind::Int && v.as_int() >= 0) ids.push_back(static_cast<DocId>(v.as_int()));
  };
  if (const auto* eq = std::get_if<Predicate::Equals>(&predicate.node)) add(eq->value);
  if (const auto* in = std::get_if<Predicate::InSet>(&predicate.node)) {
    for (const auto& v : in->values) add(v);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<zoq_core::posting_list::PostingEntry> entries;
  entries.reserve(ids.size());
  for (auto id : ids) entries.push_back(zoq_core::posting_list::PostingEntry{id, {}});
  return zoq_core::posting_list::PostingList(std::move(entries));
}

bool reads_only(const ScalarExpr& e, const std::string& qualifier) {
  if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) return q->qualifier == qualifier;
  bool ok = true;
  for_each_child(e, [&](const ScalarExpr& c) { ok = ok && reads_only(c, qualifier); });
  return ok;
}

}  // namespace

SQLResult<std::optional<std::vector<DocId>>> index_candidates(Engine& engine, const std::string& name,
                                                              const std::string& qualifier,
                                                              const std::vector<ScalarExpr>& filters, Params params,
                                                              CteScope& scope) {
  auto defs = engine.try_describe_table(name);
  if (!defs) {
    return std::unexpected(
        SQLError::internal(fmt::format("read table schema for `{}`: {}", name, defs.error().display())));
  }
  if (!*defs) return std::optional<std::vector<DocId>>{};
  std::map<std::string, zoq_sql::ast::ColumnType> types;
  for (const auto& d : **defs) types.emplace(d.name, d.ty);
  // Unless a column of its own takes the name, `_doc_id` is the document id: an equality or
  // IN list on it names the candidates without any index.
  const bool doc_id_column = !types.contains(std::string(kDocId));
  if (doc_id_column) types.emplace(std::string(kDocId), zoq_sql::ast::ColumnType{zoq_sql::ast::ColumnType::Integer{}});
  ProbeBuilder builder(engine, qualifier, types, params, scope);
  std::vector<ScalarExpr> conjuncts;
  for (const auto& f : filters) flatten_and_filter_parts(f, conjuncts);
  std::vector<IndexProbe> probes;
  for (const auto& c : conjuncts) {
    if (auto probe = builder.probe(c)) probes.push_back(std::move(*probe));
  }
  merge_bounds(probes);
  std::optional<zoq_core::posting_list::PostingList> found;
  for (const auto& probe : probes) {
    if (doc_id_column && probe.column == kDocId) {
      auto ids = doc_id_postings(probe.predicate);
      found = found ? std::move(*found).merge_intersection_reusing_left(ids) : std::move(ids);
      if (found->empty()) break;
      continue;
    }
    auto answer = engine.value_index_scan(name, probe.column, probe.predicate);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) continue;
    found = found ? std::move(*found).merge_intersection_reusing_left(**answer) : std::move(**answer);
    if (found->empty()) break;
  }
  if (!found) return std::optional<std::vector<DocId>>{};
  std::vector<DocId> ids;
  ids.reserve(found->size());
  for (const auto& e : found->entries()) ids.push_back(e.doc_id);
  return std::optional<std::vector<DocId>>(std::move(ids));
}

SQLResult<FromOutput> scan_stored_table(Engine& engine, const TableRef& table, const std::string& name,
                                        const std::string& qualifier, const FromHints* hints, Params params,
                                        CteScope& scope) {
  auto names = engine.try_table_columns(name);
  if (!names) {
    return std::unexpected(
        SQLError::internal(fmt::format("read table columns for `{}`: {}", name, names.error().display())));
  }
  std::vector<std::string> fields;
  const std::set<std::string>* needed = nullptr;
  if (hints && hints->prune) {
    if (auto it = hints->prune->find(qualifier); it != hints->prune->end()) needed = &it->second;
  }
  for (const auto& n : *names) {
    if (!needed || needed->contains(n)) fields.push_back(n);
  }
  std::vector<FromColumn> columns;
  std::vector<std::string> keys;
  for (const auto& f : fields) {
    keys.push_back(qualifier + "." + f);
    columns.push_back(FromColumn{keys.back(), qualifier, f});
  }
  // The document id rides along as a hidden column where the block may read it. It is no
  // FROM column: a star never shows it and a join never matches on it.
  std::optional<std::string> doc_id_key;
  if ((!needed || needed->contains(std::string(kDocId))) &&
      std::find(names->begin(), names->end(), kDocId) == names->end()) {
    doc_id_key = qualifier + "." + std::string(kDocId);
  }
  std::vector<std::string> predicate_fields = fields;
  if (doc_id_key) predicate_fields.emplace_back(kDocId);

  std::vector<ScalarExpr> filters;
  if (hints) {
    if (auto it = hints->filters.find(qualifier); it != hints->filters.end()) filters = it->second;
  }
  std::optional<std::vector<DocId>> candidates;
  std::optional<ProjectedPredicate> predicate;
  std::optional<ScalarExpr> residual;
  if (!filters.empty()) {
    auto found = index_candidates(engine, name, qualifier, filters, params, scope);
    if (!found) return std::unexpected(std::move(found.error()));
    candidates = std::move(*found);
    residual = combine_filters(filters);
    // The positional form reads a qualified column by its bare name: only for filters that
    // name no other qualifier (an enclosing query's row).
    auto compiled = reads_only(*residual, qualifier)
                        ? ProjectedPredicate::compile(*residual, predicate_fields, params)
                        : SQLResult<std::optional<ProjectedPredicate>>(std::nullopt);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    if (*compiled) {
      predicate = std::move(*compiled);
      residual.reset();
    }
  }
  auto source = std::make_unique<StoredTableSource>(table, std::move(fields), std::move(keys), std::move(doc_id_key),
                                                    std::move(candidates), std::move(predicate), engine.cancel_token());
  OperatorPtr op = std::make_unique<zoq_execution::scan::TableScan>(std::move(source));
  if (residual) {
    op = zoq_execution::relational::filter::Filter::with_evaluator(
        std::move(op), std::move(*residual), EngineExpressionEvaluator::shared(engine, params, scope));
  }
  return FromOutput{std::move(op), std::move(columns)};
}

}  // namespace zoq_engine::sql::select
