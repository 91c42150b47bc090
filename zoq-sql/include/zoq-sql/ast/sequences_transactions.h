// CREATE SEQUENCE and ALTER SEQUENCE (CreateSequence, AlterSequence with SequenceRestart),
// transaction control (TransactionStmt) and the target of DISCARD (DiscardTarget).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "zoq-core/json/content.h"
#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast {

struct CreateSequence {
  std::string name;
  bool if_not_exists = false;
  // The compiler always fills both: START defaults to 1 (-1 for a negative increment).
  std::int64_t start = 1;
  std::int64_t increment = 1;
};

constexpr auto json_describe(json::Type<CreateSequence>) {
  using S = CreateSequence;
  return json::record<S>("CreateSequence", json::field("name", &S::name),
                         json::field("if_not_exists", &S::if_not_exists), json::field("start", &S::start),
                         json::field("increment", &S::increment));
}

struct SequenceRestart {
  // No RESTART option: the sequence keeps its position.
  struct Unchanged {};
  // RESTART without a value: the start value is the next one returned.
  struct FromStart {};
  struct With {
    std::int64_t value = 0;
  };
  using Node = std::variant<Unchanged, FromStart, With>;
  Node node;

  SequenceRestart() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  SequenceRestart(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<SequenceRestart>) {
  using R = SequenceRestart;
  return json::enumeration<R>("SequenceRestart", &R::node, json::unit<R::Unchanged>("Unchanged"),
                              json::unit<R::FromStart>("FromStart"), json::newtype("With", &R::With::value));
}

// Note the field order: increment comes before start, unlike CreateSequence.
struct AlterSequence {
  std::string name;
  bool if_exists = false;
  SequenceRestart restart;
  std::optional<std::int64_t> increment;
  std::optional<std::int64_t> start;
};

constexpr auto json_describe(json::Type<AlterSequence>) {
  using S = AlterSequence;
  return json::record<S>("AlterSequence", json::field("name", &S::name), json::defaulted("if_exists", &S::if_exists),
                         json::defaulted("restart", &S::restart), json::field("increment", &S::increment),
                         json::field("start", &S::start));
}

// The restart clause from its buffered JSON value: the current form ("Unchanged", "FromStart",
// {"With":n}, the data-less names also as {"Name":null}), else the older optional-integer form
// (null is Unchanged, n is With(n)); anything else fails with the one message of the untagged
// representation.
zoq_core::json::JsonResult<SequenceRestart> sequence_restart_from_content(const zoq_core::json::Content& value);

// Reads the `restart` value of an AlterSequence at the reader's current position.
template <class Src>
zoq_core::json::JsonResult<SequenceRestart> deserialize_sequence_restart(Src& src) {
  zoq_core::json::Content value;
  if (auto st = zoq_core::json::Codec<zoq_core::json::Content>::read(src, value); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return sequence_restart_from_content(value);
}

struct TransactionStmt {
  // BEGIN and START TRANSACTION; transaction modes are not kept.
  struct Begin {};
  struct Commit {};
  struct Rollback {};
  struct Savepoint {
    std::string name;
  };
  struct ReleaseSavepoint {
    std::string name;
  };
  struct RollbackToSavepoint {
    std::string name;
  };
  using Node = std::variant<Begin, Commit, Rollback, Savepoint, ReleaseSavepoint, RollbackToSavepoint>;
  Node node;

  TransactionStmt() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  TransactionStmt(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<TransactionStmt>) {
  using T = TransactionStmt;
  return json::enumeration<T>("TransactionStmt", &T::node, json::unit<T::Begin>("Begin"),
                              json::unit<T::Commit>("Commit"), json::unit<T::Rollback>("Rollback"),
                              json::newtype("Savepoint", &T::Savepoint::name),
                              json::newtype("ReleaseSavepoint", &T::ReleaseSavepoint::name),
                              json::newtype("RollbackToSavepoint", &T::RollbackToSavepoint::name));
}

enum class DiscardTarget { All, Plans, Sequences, Temp };

constexpr auto json_describe(json::Type<DiscardTarget>) {
  return json::enumeration<DiscardTarget>("DiscardTarget", json::unit("All", DiscardTarget::All),
                                          json::unit("Plans", DiscardTarget::Plans),
                                          json::unit("Sequences", DiscardTarget::Sequences),
                                          json::unit("Temp", DiscardTarget::Temp));
}

void debug_fmt(Formatter& f, const CreateSequence& v);
void debug_fmt(Formatter& f, const SequenceRestart& v);
void debug_fmt(Formatter& f, const AlterSequence& v);
void debug_fmt(Formatter& f, const TransactionStmt& v);
void debug_fmt(Formatter& f, DiscardTarget v);

namespace detail {
// The restart field as AlterSequence's reader sees it: read through deserialize_sequence_restart.
struct StoredRestart {
  SequenceRestart value;
};
// AlterSequence with the restart field read by its own reader.
struct AlterSequenceReading {
  std::string name;
  bool if_exists = false;
  StoredRestart restart;
  std::optional<std::int64_t> increment;
  std::optional<std::int64_t> start;
};
}  // namespace detail

}  // namespace zoq_sql::ast

namespace zoq_core::json {

template <>
struct Codec<zoq_sql::ast::detail::StoredRestart> {
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::detail::StoredRestart& out) {
    auto r = zoq_sql::ast::deserialize_sequence_restart(src);
    if (!r) return std::unexpected(std::move(r.error()));
    out.value = std::move(*r);
    return {};
  }
  static void write(Writer& w, const zoq_sql::ast::detail::StoredRestart& v) {
    write_value(w, v.value);
  }
};

template <>
struct Codec<zoq_sql::ast::AlterSequence> {
  static constexpr auto kDesc = json_describe(Type<zoq_sql::ast::AlterSequence>{});
  static constexpr auto kReadingDesc = [] {
    using S = zoq_sql::ast::detail::AlterSequenceReading;
    return record<S>("AlterSequence", field("name", &S::name), defaulted("if_exists", &S::if_exists),
                     defaulted("restart", &S::restart), field("increment", &S::increment), field("start", &S::start));
  }();
  template <class Src>
  static JsonStatus read(Src& src, zoq_sql::ast::AlterSequence& out) {
    zoq_sql::ast::detail::AlterSequenceReading r;
    if (auto st = detail::read_described(src, r, kReadingDesc); !st) return st;
    out = zoq_sql::ast::AlterSequence{std::move(r.name), r.if_exists, std::move(r.restart.value), r.increment, r.start};
    return {};
  }
  static void write(Writer& w, const zoq_sql::ast::AlterSequence& v) { detail::write_described(w, v, kDesc); }
};

}  // namespace zoq_core::json
