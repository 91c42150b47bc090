#include "zoq-sql/error.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zoq_sql::error {
namespace {

struct ErrorCase {
  SQLError error;
  SQLErrorKind kind;
  std::string_view display;
  std::string_view sqlstate;
  std::string_view debug;
};

TEST(SQLError, EveryVariantDisplaysAndCarriesItsCode) {
  const ErrorCase cases[] = {
      {SQLError::parse("Invalid statement: x"), SQLErrorKind::Parse,
       "parse error: Invalid statement: x", "42601", R"(Parse("Invalid statement: x"))"},
      {SQLError::unsupported("unknown statement"), SQLErrorKind::Unsupported,
       "unsupported SQL feature: unknown statement", "0A000",
       R"(Unsupported("unknown statement"))"},
      {SQLError::unknown_table("t"), SQLErrorKind::UnknownTable, "unknown table: t", "42P01",
       R"(UnknownTable("t"))"},
      {SQLError::unknown_column("c"), SQLErrorKind::UnknownColumn, "unknown column: c", "42703",
       R"(UnknownColumn("c"))"},
      {SQLError::unknown_function("f"), SQLErrorKind::UnknownFunction, "unknown function: f",
       "42883", R"(UnknownFunction("f"))"},
      {SQLError::type_mismatch("m"), SQLErrorKind::TypeMismatch, "type mismatch: m", "42804",
       R"(TypeMismatch("m"))"},
      {SQLError::bad_arity("lower", "1", 2), SQLErrorKind::BadArity,
       "invalid argument count for `lower`: expected 1, got 2", "42883",
       R"(BadArity { name: "lower", expected: "1", actual: 2 })"},
      {SQLError::missing_param(3), SQLErrorKind::MissingParam,
       "No value supplied for parameter $3", "S1002", "MissingParam(3)"},
      {SQLError::vector_dim_mismatch(3, 4), SQLErrorKind::VectorDimMismatch,
       "vector dimension mismatch: expected 3, got 4", "22023",
       "VectorDimMismatch { expected: 3, actual: 4 }"},
      {SQLError::cancelled(), SQLErrorKind::Cancelled, "canceling statement due to user request",
       "57014", "Cancelled(QueryCancelled)"},
      {SQLError::routine("P0002", "query returned no rows"), SQLErrorKind::Routine,
       "query returned no rows", "P0002",
       R"(Routine { sqlstate: "P0002", message: "query returned no rows" })"},
      {SQLError::internal("boom"), SQLErrorKind::Internal, "internal error: boom", "XX000",
       R"(Internal("boom"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
    EXPECT_EQ(c.error.sqlstate(), c.sqlstate);
    EXPECT_EQ(zoq_core::debug_text::to_debug_string(c.error), c.debug);
  }
}

TEST(SQLError, VariantsKeepTheirDeclarationOrder) {
  EXPECT_EQ(static_cast<int>(SQLError::parse("").kind()), 0);
  EXPECT_EQ(static_cast<int>(SQLError::bad_arity("", "", 0).kind()), 6);
  EXPECT_EQ(static_cast<int>(SQLError::cancelled().kind()), 9);
  EXPECT_EQ(static_cast<int>(SQLError::internal("").kind()), 11);
}

TEST(SQLError, OnlyCancelledHasASource) {
  auto cancelled = SQLError::cancelled().source();
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->text, "canceling statement due to user request");
  EXPECT_EQ(cancelled->next, nullptr);
  EXPECT_EQ(SQLError::internal("x").source(), nullptr);
  EXPECT_EQ(SQLError::routine("P0001", "x").source(), nullptr);
}

TEST(SQLError, PayloadsAreReadByVariant) {
  const auto e = SQLError::bad_arity("f", "1 or 2", 3);
  ASSERT_NE(e.as<SQLError::BadArity>(), nullptr);
  EXPECT_EQ(e.as<SQLError::BadArity>()->expected, "1 or 2");
  EXPECT_EQ(e.as<SQLError::Internal>(), nullptr);
  EXPECT_EQ(e, SQLError::bad_arity("f", "1 or 2", 3));
  EXPECT_NE(e, SQLError::bad_arity("f", "1 or 2", 4));
  // Same text, different variant.
  EXPECT_NE(SQLError::parse("x"), SQLError::internal("x"));
}

TEST(SQLError, PrettyDebugFormUsesTheSharedLayout) {
  EXPECT_EQ(zoq_core::debug_text::to_debug_string_pretty(SQLError::missing_param(2)),
            "MissingParam(\n    2,\n)");
}

}  // namespace
}  // namespace zoq_sql::error
