// Sequences: named 64-bit counters in the relation namespace, stored one row each in the
// catalog, mirrored in the sequence registry, with the session's last values for currval.
#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_storage::catalog::SequenceRow;

MessageResult<SequenceRow> Engine::sequence_row(std::string_view name, const SequenceState& state) {
  auto identity = RelationIdentity::from_legacy_name(name);
  if (!identity) return std::unexpected(identity.error());
  return SequenceRow{*identity, state.start, state.increment, state.current, state.called};
}

StorageResult<std::pair<RelationIdentity, SequenceState>> Engine::sequence_state_from_row(const SequenceRow& row) {
  if (row.increment == 0) {
    return std::unexpected(StorageBackendError::other(
        fmt::format("corrupt sequence `{}` has zero increment", row.identity.qualified_name())));
  }
  return std::pair(row.identity, SequenceState{row.start, row.increment, row.current, row.called});
}

StorageResult<void> Engine::refresh_sequences_from_catalog() {
  auto rows = storage.catalog->load_sequence_rows();
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::map<RelationIdentity, SequenceState> fresh;
  for (const auto& row : *rows) {
    auto entry = sequence_state_from_row(row);
    if (!entry) return std::unexpected(std::move(entry.error()));
    fresh.insert(std::move(*entry));
  }
  durable_catalog.sequences.replace(std::move(fresh));
  return {};
}

StorageResult<bool> Engine::create_sequence_inner(std::string_view name, std::int64_t start, std::int64_t increment,
                                                  bool if_not_exists) {
  auto msg = [](std::string m) { return std::unexpected(StorageBackendError::other(std::move(m))); };
  if (increment == 0) return msg(fmt::format("Sequence `{}` increment must not be zero", name));
  auto q = try_relation_name_for_create(name);
  if (!q) return msg(std::move(q.error()));
  auto identity = RelationIdentity::from_legacy_name(*q);
  if (!identity) return msg(fmt::format("resolve sequence `{}`: {}", *q, identity.error()));
  if (auto r = refresh_sequences_from_catalog(); !r) return msg(fmt::format("load sequence catalog: {}", r.error().display()));
  auto kind = relation_kind_at(*q);
  if (!kind) return msg(fmt::format("resolve relation `{}`: {}", *q, kind.error().display()));
  if (*kind && **kind != kKindSequence) return msg(fmt::format("Relation `{}` already exists as {}", *q, **kind));
  SequenceState state{start, increment, start, false};
  auto row = sequence_row(*q, state);
  if (!row) return msg(fmt::format("build sequence catalog row: {}", row.error()));
  auto created = storage.catalog->create_sequence_row(*row);
  if (!created) return msg(fmt::format("persist sequence catalog: {}", created.error().display()));
  if (!*created) {
    if (if_not_exists) return false;
    return msg(fmt::format("Sequence `{}` already exists", *q));
  }
  durable_catalog.sequences.write([&](auto& m) { m[*identity] = state; });
  note_catalog_registry_changed();
  return true;
}

MessageResult<bool> Engine::create_sequence(std::string_view name, std::int64_t start, std::int64_t increment,
                                            bool if_not_exists) {
  auto r = with_implicit_storage_transaction(
      [&](Engine& e) { return e.create_sequence_inner(name, start, increment, if_not_exists); });
  if (!r) return std::unexpected(r.error().display());
  return *r;
}

MessageResult<bool> Engine::alter_sequence_if_exists(std::string_view name, zoq_sql::ast::SequenceRestart restart,
                                                     std::optional<std::int64_t> increment,
                                                     std::optional<std::int64_t> start, bool if_exists) {
  auto body = [&](Engine& e) -> StorageResult<bool> {
    auto msg = [](std::string m) { return std::unexpected(StorageBackendError::other(std::move(m))); };
    auto q = e.try_resolve_sequence_name(name);
    if (!q) return msg(fmt::format("load sequence catalog: {}", q.error().display()));
    if (!*q) {
      if (if_exists) return false;
      return msg(fmt::format("Sequence `{}` does not exist", name));
    }
    if (increment && *increment == 0) return msg(fmt::format("Sequence `{}` increment must not be zero", name));
    auto identity = RelationIdentity::from_legacy_name(**q);
    if (!identity) return msg(fmt::format("resolve sequence `{}`: {}", **q, identity.error()));
    auto state = e.durable_catalog.sequences.read([&](const auto& m) -> std::optional<SequenceState> {
      auto it = m.find(*identity);
      if (it == m.end()) return std::nullopt;
      return it->second;
    });
    if (!state) return msg(fmt::format("Sequence `{}` does not exist", **q));
    if (start) state->start = *start;
    if (increment) state->increment = *increment;
    std::visit(
        [&](const auto& node) {
          using N = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<N, zoq_sql::ast::SequenceRestart::FromStart>) {
            state->current = state->start;
            state->called = false;
          } else if constexpr (std::is_same_v<N, zoq_sql::ast::SequenceRestart::With>) {
            state->current = node.value;
            state->called = false;
          }
        },
        restart.node);
    auto row = sequence_row(**q, *state);
    if (!row) return msg(fmt::format("build sequence catalog row: {}", row.error()));
    auto replaced = e.storage.catalog->replace_sequence_row(*row);
    if (!replaced) return msg(fmt::format("persist sequence catalog: {}", replaced.error().display()));
    if (!*replaced) return msg(fmt::format("Sequence `{}` does not exist", **q));
    e.durable_catalog.sequences.write([&](auto& m) { m[*identity] = *state; });
    e.note_catalog_registry_changed();
    return true;
  };
  auto r = with_implicit_storage_transaction(body);
  if (!r) return std::unexpected(r.error().display());
  return *r;
}

namespace {

MessageResult<std::pair<std::string, RelationIdentity>> resolve_sequence(Engine& e, std::string_view name) {
  auto q = e.try_resolve_sequence_name(name);
  if (!q) return std::unexpected(fmt::format("load sequence catalog: {}", q.error().display()));
  if (!*q) return std::unexpected(fmt::format("Sequence `{}` does not exist", name));
  auto identity = RelationIdentity::from_legacy_name(**q);
  if (!identity) return std::unexpected(fmt::format("resolve sequence `{}`: {}", **q, identity.error()));
  return std::pair(std::move(**q), std::move(*identity));
}

}  // namespace

MessageResult<std::int64_t> Engine::nextval(std::string_view name) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto seq = resolve_sequence(*this, name);
  if (!seq) return std::unexpected(std::move(seq.error()));
  auto& [q, identity] = *seq;
  auto value = storage.catalog->next_sequence_value(q);
  if (!value) return std::unexpected(fmt::format("allocate sequence value: {}", value.error().display()));
  if (!*value) return std::unexpected(fmt::format("Sequence `{}` does not exist", q));
  const std::int64_t v = **value;
  durable_catalog.sequences.write([&](auto& m) {
    if (auto it = m.find(identity); it != m.end()) {
      it->second.current = v;
      it->second.called = true;
    }
  });
  session.state.write([&](SessionStateSnapshot& s) { s.sequence_last_values[identity] = v; });
  return v;
}

MessageResult<std::int64_t> Engine::currval(std::string_view name) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto seq = resolve_sequence(*this, name);
  if (!seq) return std::unexpected(std::move(seq.error()));
  auto& [q, identity] = *seq;
  auto v = session.state.read([&](const SessionStateSnapshot& s) -> std::optional<std::int64_t> {
    auto it = s.sequence_last_values.find(identity);
    if (it == s.sequence_last_values.end()) return std::nullopt;
    return it->second;
  });
  if (!v) return std::unexpected(fmt::format("currval of sequence `{}` is not yet defined in this session", q));
  return *v;
}

MessageResult<std::int64_t> Engine::setval(std::string_view name, std::int64_t value) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto seq = resolve_sequence(*this, name);
  if (!seq) return std::unexpected(std::move(seq.error()));
  auto& [q, identity] = *seq;
  auto stored = storage.catalog->set_sequence_value(q, value);
  if (!stored) return std::unexpected(fmt::format("persist sequence value: {}", stored.error().display()));
  if (!*stored) return std::unexpected(fmt::format("Sequence `{}` does not exist", q));
  const bool known = durable_catalog.sequences.write([&](auto& m) {
    auto it = m.find(identity);
    if (it == m.end()) return false;
    it->second.current = value;
    it->second.called = true;
    return true;
  });
  if (!known) return std::unexpected(fmt::format("Sequence `{}` does not exist", q));
  session.state.write([&](SessionStateSnapshot& s) { s.sequence_last_values[identity] = value; });
  return value;
}

StorageResult<std::string> Engine::resolve_stored_sequence_reference(std::string_view reference) {
  if (auto r = refresh_sequences_from_catalog(); !r) return std::unexpected(std::move(r.error()));
  auto parsed = RelationIdentity::parse_reference(reference);
  if (!parsed) {
    return std::unexpected(
        StorageBackendError::other(fmt::format("invalid persisted sequence reference `{}`: {}", reference, parsed.error())));
  }
  return durable_catalog.sequences.read([&](const auto& m) -> StorageResult<std::string> {
    auto dangling = [&] {
      return std::unexpected(StorageBackendError::other(fmt::format("dangling persisted sequence reference `{}`", reference)));
    };
    if (parsed->schema) {
      RelationIdentity id{*parsed->schema, parsed->name};
      if (!m.contains(id)) return dangling();
      return id.qualified_name();
    }
    std::vector<std::string> matches;
    for (const auto& [id, st] : m) {
      if (id.name == parsed->name) matches.push_back(id.qualified_name());
    }
    if (matches.empty()) return dangling();
    if (matches.size() == 1) return matches.front();
    std::string listed;
    for (const auto& q : matches) listed += (listed.empty() ? "" : ", ") + q;
    return std::unexpected(StorageBackendError::other(
        fmt::format("ambiguous persisted sequence reference `{}` matches {}", reference, listed)));
  });
}

}  // namespace zoq_engine
