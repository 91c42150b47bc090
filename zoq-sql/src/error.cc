#include "zoq-sql/error.h"

#include <fmt/format.h>

namespace zoq_sql::error {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string_view SQLError::sqlstate() const noexcept {
  switch (kind()) {
    case SQLErrorKind::Parse: return "42601";
    case SQLErrorKind::Unsupported: return "0A000";
    case SQLErrorKind::UnknownTable: return "42P01";
    case SQLErrorKind::UnknownColumn: return "42703";
    case SQLErrorKind::UnknownFunction: return "42883";
    case SQLErrorKind::TypeMismatch: return "42804";
    case SQLErrorKind::BadArity: return "42883";
    case SQLErrorKind::MissingParam: return "S1002";
    case SQLErrorKind::VectorDimMismatch: return "22023";
    case SQLErrorKind::Cancelled: return "57014";
    case SQLErrorKind::Routine: return std::get<Routine>(payload_).sqlstate;
    case SQLErrorKind::Internal: return "XX000";
  }
  return "XX000";
}

std::string SQLError::to_string() const {
  return std::visit(
      Overload{
          [](const Parse& p) { return fmt::format("parse error: {}", p.text); },
          [](const Unsupported& p) { return fmt::format("unsupported SQL feature: {}", p.text); },
          [](const UnknownTable& p) { return fmt::format("unknown table: {}", p.text); },
          [](const UnknownColumn& p) { return fmt::format("unknown column: {}", p.text); },
          [](const UnknownFunction& p) { return fmt::format("unknown function: {}", p.text); },
          [](const TypeMismatch& p) { return fmt::format("type mismatch: {}", p.text); },
          [](const BadArity& p) {
            return fmt::format("invalid argument count for `{}`: expected {}, got {}", p.name,
                               p.expected, p.actual);
          },
          [](const MissingParam& p) {
            return fmt::format("No value supplied for parameter ${}", p.number);
          },
          [](const VectorDimMismatch& p) {
            return fmt::format("vector dimension mismatch: expected {}, got {}", p.expected,
                               p.actual);
          },
          [](const Cancelled&) { return std::string(kCancelledText); },
          [](const Routine& p) { return p.message; },
          [](const Internal& p) { return fmt::format("internal error: {}", p.text); },
      },
      payload_);
}

zoq_core::error::CausePtr SQLError::source() const {
  if (kind() != SQLErrorKind::Cancelled) return nullptr;
  static const zoq_core::error::CausePtr marker =
      zoq_core::error::make_cause(std::string(kCancelledText));
  return marker;
}

void debug_fmt(zoq_core::debug_text::Formatter& f, const SQLError& e) {
  std::visit(Overload{
                 [&](const SQLError::Parse& p) { f.tuple("Parse").field(p.text).finish(); },
                 [&](const SQLError::Unsupported& p) {
                   f.tuple("Unsupported").field(p.text).finish();
                 },
                 [&](const SQLError::UnknownTable& p) {
                   f.tuple("UnknownTable").field(p.text).finish();
                 },
                 [&](const SQLError::UnknownColumn& p) {
                   f.tuple("UnknownColumn").field(p.text).finish();
                 },
                 [&](const SQLError::UnknownFunction& p) {
                   f.tuple("UnknownFunction").field(p.text).finish();
                 },
                 [&](const SQLError::TypeMismatch& p) {
                   f.tuple("TypeMismatch").field(p.text).finish();
                 },
                 [&](const SQLError::BadArity& p) {
                   f.record("BadArity")
                       .field("name", p.name)
                       .field("expected", p.expected)
                       .field("actual", p.actual)
                       .finish();
                 },
                 [&](const SQLError::MissingParam& p) {
                   f.tuple("MissingParam").field(p.number).finish();
                 },
                 [&](const SQLError::VectorDimMismatch& p) {
                   f.record("VectorDimMismatch")
                       .field("expected", p.expected)
                       .field("actual", p.actual)
                       .finish();
                 },
                 [&](const SQLError::Cancelled&) {
                   f.tuple("Cancelled")
                       .field(zoq_core::debug_text::Verbatim{"QueryCancelled"})
                       .finish();
                 },
                 [&](const SQLError::Routine& p) {
                   f.record("Routine")
                       .field("sqlstate", p.sqlstate)
                       .field("message", p.message)
                       .finish();
                 },
                 [&](const SQLError::Internal& p) { f.tuple("Internal").field(p.text).finish(); },
             },
             e.payload());
}

}  // namespace zoq_sql::error
