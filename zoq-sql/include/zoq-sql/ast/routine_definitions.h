// User-defined routines: CreateFunction (one CREATE FUNCTION or CREATE PROCEDURE, with
// FunctionParam, FunctionParamMode, FunctionReturns, FunctionBody and FunctionVolatility),
// DropFunctionStmt with its DropFunctionItem targets, the signature operations that key
// overloads, and the user-function snapshot in which the engine stores every definition.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/error.h"
#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::ast {

struct Statement;

enum class FunctionParamMode { In, Out, InOut, Table };

constexpr auto json_describe(json::Type<FunctionParamMode>) {
  return json::enumeration<FunctionParamMode>(
      "FunctionParamMode", json::unit("In", FunctionParamMode::In), json::unit("Out", FunctionParamMode::Out),
      json::unit("InOut", FunctionParamMode::InOut), json::unit("Table", FunctionParamMode::Table));
}

struct FunctionParam {
  // Folded to lower case; empty for an unnamed parameter.
  std::string name;
  std::string type_name;
  FunctionParamMode mode = FunctionParamMode::In;
  std::optional<Expr> default_value;
};

constexpr auto json_describe(json::Type<FunctionParam>) {
  using P = FunctionParam;
  return json::record<P>("FunctionParam", json::field("name", &P::name), json::field("type_name", &P::type_name),
                         json::field("mode", &P::mode), json::skip_if_none("default", &P::default_value));
}

struct FunctionReturns {
  // No RETURNS clause and no TABLE parameters.
  struct None {};
  struct Scalar {
    std::string type_name;
  };
  struct SetOf {
    std::string type_name;
  };
  // RETURNS TABLE: the result columns are the parameters of mode Table.
  struct Table {};
  using Node = std::variant<None, Scalar, SetOf, Table>;
  Node node;

  FunctionReturns() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  FunctionReturns(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<FunctionReturns>) {
  using R = FunctionReturns;
  return json::enumeration<R>(
      "FunctionReturns", &R::node, json::unit<R::None>("None"),
      json::struct_variant<R::Scalar>("Scalar", json::field("type_name", &R::Scalar::type_name)),
      json::struct_variant<R::SetOf>("SetOf", json::field("type_name", &R::SetOf::type_name)),
      json::unit<R::Table>("Table"));
}

enum class FunctionVolatility { Immutable, Stable, Volatile };

constexpr auto json_describe(json::Type<FunctionVolatility>) {
  return json::enumeration<FunctionVolatility>("FunctionVolatility",
                                               json::unit("Immutable", FunctionVolatility::Immutable),
                                               json::unit("Stable", FunctionVolatility::Stable),
                                               json::unit("Volatile", FunctionVolatility::Volatile));
}

struct FunctionBody {
  // AS '...': the string's content, compiled when the routine is registered or restored.
  struct Source {
    std::string text;
  };
  // BEGIN ATOMIC ... END, already compiled.
  struct Statements {
    std::vector<Statement> statements;
    Statements();
    Statements(std::vector<Statement> s);  // NOLINT(google-explicit-constructor)
    Statements(const Statements&);
    Statements(Statements&&) noexcept;
    Statements& operator=(const Statements&);
    Statements& operator=(Statements&&) noexcept;
    ~Statements();
  };
  using Node = std::variant<Source, Statements>;
  Node node;

  FunctionBody() = default;
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  FunctionBody(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

constexpr auto json_describe(json::Type<FunctionBody>) {
  using B = FunctionBody;
  return json::enumeration<B>("FunctionBody", &B::node, json::newtype("Source", &B::Source::text),
                              json::newtype("Statements", &B::Statements::statements));
}

struct CreateFunction {
  // In a registered definition always schema.name.
  std::string name;
  bool or_replace = false;
  bool is_procedure = false;
  // Every parameter in written order, OUT, INOUT and TABLE ones included.
  std::vector<FunctionParam> params;
  FunctionReturns returns;
  std::string language;
  FunctionBody body;
  FunctionVolatility volatility = FunctionVolatility::Volatile;
  bool strict = false;

  // The parameters that deliver output (modes Out, InOut and Table), in declaration order.
  std::vector<const FunctionParam*> output_params() const;
  // The parameters of the call signature: In and InOut, and Out for a procedure; never Table.
  std::vector<const FunctionParam*> signature_params() const;
  std::size_t signature_arity() const;
};

constexpr auto json_describe(json::Type<CreateFunction>) {
  using C = CreateFunction;
  return json::record<C>("CreateFunction", json::field("name", &C::name), json::field("or_replace", &C::or_replace),
                         json::field("is_procedure", &C::is_procedure), json::field("params", &C::params),
                         json::field("returns", &C::returns), json::field("language", &C::language),
                         json::field("body", &C::body), json::field("volatility", &C::volatility),
                         json::field("strict", &C::strict));
}

struct DropFunctionItem {
  std::string name;
  // Absent without parentheses (the one routine of that name); empty for name().
  std::optional<std::vector<std::string>> arg_types;
};

constexpr auto json_describe(json::Type<DropFunctionItem>) {
  using I = DropFunctionItem;
  return json::record<I>("DropFunctionItem", json::field("name", &I::name), json::field("arg_types", &I::arg_types));
}

struct DropFunctionStmt {
  bool is_procedure = false;
  bool if_exists = false;
  bool cascade = false;
  std::vector<DropFunctionItem> items;
};

constexpr auto json_describe(json::Type<DropFunctionStmt>) {
  using D = DropFunctionStmt;
  return json::record<D>("DropFunctionStmt", json::field("is_procedure", &D::is_procedure),
                         json::field("if_exists", &D::if_exists), json::defaulted("cascade", &D::cascade),
                         json::field("items", &D::items));
}

void debug_fmt(Formatter& f, FunctionParamMode v);
void debug_fmt(Formatter& f, const FunctionParam& v);
void debug_fmt(Formatter& f, const FunctionReturns& v);
void debug_fmt(Formatter& f, FunctionVolatility v);
void debug_fmt(Formatter& f, const FunctionBody& v);
void debug_fmt(Formatter& f, const CreateFunction& v);
void debug_fmt(Formatter& f, const DropFunctionItem& v);
void debug_fmt(Formatter& f, const DropFunctionStmt& v);

// ---- Overloads ----

// The engine's canonical form of a declared type name (integer and int4 the same), owned by
// its routine registry.
using CanonicalTypeName = std::function<std::string(std::string_view)>;

// The canonical type names of the signature parameters, in order: with the routine's name, what
// identifies a routine, function or procedure alike.
std::vector<std::string> overload_signature(const CreateFunction& def, const CanonicalTypeName& canonical);

// Overload order: signatures element by element (bytes), a prefix first; for equal signatures
// a function before a procedure.
bool overload_before(const CreateFunction& a, const CreateFunction& b, const CanonicalTypeName& canonical);

void sort_overloads(std::vector<CreateFunction>& overloads, const CanonicalTypeName& canonical);

// ---- The user-function snapshot ----

// Qualified routine name to its overloads; keys in byte order.
using FunctionSnapshot = std::map<std::string, std::vector<CreateFunction>>;

// The catalog metadata entry under which the snapshot is kept.
inline constexpr std::string_view kFunctionSnapshotKey = "sql_functions_json";

// Reads a whole snapshot text: one object (a key given twice keeps its later value), only
// whitespace after it, at most 127 arrays and objects open at once.
zoq_core::json::JsonResult<FunctionSnapshot> read_function_snapshot(std::string_view text);

// The snapshot text: compact, members in key order, each name's overloads as given. Fails
// for a registry the reader could not read back (nested deeper than it allows), which must then
// not be stored.
zoq_core::json::JsonResult<std::string> write_function_snapshot(const FunctionSnapshot& snapshot);

enum class SnapshotFault { BadName, UnknownSchema, NameMismatch, DuplicateSignature };
using SnapshotError = zoq_core::error::Error<SnapshotFault>;

// Checks a read snapshot before the registry takes it over, and normalises it: each key names a
// routine of one or two components (no schema means public) in a schema that exists; each
// definition names that same routine and takes the key's qualified form as its name; no two
// definitions under one name share a signature; overloads come back in overload order. Compiling
// the bodies is left to the registry.
zoq_core::error::Result<FunctionSnapshot, SnapshotError> restore_function_snapshot(
    FunctionSnapshot snapshot, const CanonicalTypeName& canonical,
    const std::function<bool(std::string_view)>& schema_exists);

// A routine or relation name as one text: each component bare when it is a plain lower-case
// identifier, otherwise double-quoted with inner quotes doubled; schema first when given.
std::string render_name_component(std::string_view component);
std::string qualified_name_text(std::string_view schema, std::string_view name);

}  // namespace zoq_sql::ast

#include "zoq-sql/ast/statement.h"
