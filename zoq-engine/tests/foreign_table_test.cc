// Foreign tables as the query layers see them: look-ups along the search path, listings,
// column names, the wrapper type map, and scans of memory tables (limits, predicates,
// projections, vanished data) and of tables whose reader is attached through the seam.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using engine_fdw::FdwColumnType;
using engine_fdw::FDWPredicate;
using engine_fdw::PredicateOp;
using testing::ScratchDir;
using testing::int_value;
using testing::open_engine;
using testing::str_value;
using Kind = FdwColumnType::Kind;

zoq_sql::ast::ColumnDef column(std::string name, zoq_sql::ast::ColumnType ty) {
  zoq_sql::ast::ColumnDef c;
  c.name = std::move(name);
  c.ty = std::move(ty);
  return c;
}

class ForeignTables : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->register_foreign_server("mem", "memory_fdw", {}, false));
    ASSERT_TRUE(engine->register_foreign_table(
        "notes", "mem", {column("id", zoq_sql::ast::ColumnType::Integer{}), column("tag", zoq_sql::ast::ColumnType::Text{})},
        {}, false));
  }
  void load(std::vector<ValueMap> rows) {
    engine->extensions.memory_foreign_rows->write([&](auto& m) { m[RelationIdentity{"public", "notes"}] = std::move(rows); });
  }
  static ValueMap row(std::int64_t id, std::string tag) { return ValueMap{{"id", int_value(id)}, {"tag", str_value(std::move(tag))}}; }
  // Every item of the stream: the row's id, or -1 for an error item.
  static std::vector<std::int64_t> drain(engine_fdw::ForeignRowStream& s) {
    std::vector<std::int64_t> out;
    while (auto item = s.next()) out.push_back(*item ? (*item)->at("id").as_int() : -1);
    return out;
  }
  std::unique_ptr<engine_fdw::ForeignRowStream> scan(std::vector<FDWPredicate> predicates, std::optional<std::size_t> limit,
                                                      std::optional<std::vector<std::string>> columns = std::nullopt) {
    auto s = engine->scan_foreign_table_stream("notes", std::move(columns), std::move(predicates), limit);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? std::move(*s) : nullptr;
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(ForeignTables, LookupsListingsAndColumns) {
  ASSERT_TRUE(engine->register_schema("s1", false));
  ASSERT_TRUE(engine->register_foreign_table("s1.inner", "mem", {}, {}, false));
  ASSERT_TRUE(engine->register_foreign_table("\"Upper\"", "mem", {}, {}, false));
  EXPECT_EQ(*engine->list_foreign_tables(), (std::vector<std::string>{"public.\"Upper\"", "public.notes", "s1.inner"}));

  EXPECT_FALSE(*engine->foreign_table("inner"));
  ASSERT_TRUE(engine->set_variable("search_path", "s1, public"));
  auto found = engine->foreign_table("inner");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->name, "s1.inner");
  EXPECT_EQ(*engine->foreign_table_columns("notes"), (std::vector<std::string>{"id", "tag"}));
  auto missing = engine->foreign_table_columns("Nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Foreign table `Nope` does not exist");
  EXPECT_EQ((*engine->foreign_server("mem"))->fdw_type, "memory_fdw");
  EXPECT_FALSE(*engine->foreign_server("MEM"));
}

TEST_F(ForeignTables, MemoryScanHonoursLimitAndPredicates) {
  load({row(1, "a"), row(2, "b"), row(3, "a"), row(4, "a"), row(5, "a")});
  const std::vector<FDWPredicate> only_a = {{"tag", PredicateOp::Eq, str_value("a")}};
  struct Case {
    const char* name;
    std::vector<FDWPredicate> predicates;
    std::optional<std::size_t> limit;
    std::vector<std::int64_t> ids;
  };
  const std::vector<Case> cases = {
      {"limit 2 skips a failing row", only_a, 2, {1, 3}},
      {"no limit", only_a, std::nullopt, {1, 3, 4, 5}},
      {"range and IN", {{"id", PredicateOp::GtEq, int_value(2)}, {"id", PredicateOp::In, Value::list({int_value(2), int_value(5)})}}, std::nullopt, {2, 5}},
      {"pattern", {{"tag", PredicateOp::NotLike, str_value("a%")}}, std::nullopt, {2}},
      {"case-blind pattern", {{"tag", PredicateOp::ILike, str_value("B")}}, std::nullopt, {2}},
      {"absent column is NULL", {{"missing", PredicateOp::Eq, Value()}}, 1, {1}},
      {"present and not NULL", {{"missing", PredicateOp::NotEq, Value()}}, std::nullopt, {}},
      {"an error item for the row that reaches a bad predicate", {{"tag", PredicateOp::Eq, str_value("b")}, {"id", PredicateOp::In, int_value(2)}}, std::nullopt, {-1}},
      {"all predicates must hold", {{"id", PredicateOp::LtEq, int_value(2)}, {"tag", PredicateOp::NotEq, str_value("x")}, {"id", PredicateOp::In, Value::list({int_value(1)})}}, std::nullopt, {1}},
  };
  for (const auto& c : cases) {
    auto s = scan(c.predicates, c.limit);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(drain(*s), c.ids) << c.name;
  }
  auto s = scan({{"tag", PredicateOp::Eq, str_value("b")}, {"id", PredicateOp::In, int_value(2)}}, std::nullopt);
  auto first = s->next();
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(first->error(), "IN predicate on column `id` requires a list value");
}

TEST_F(ForeignTables, ErrorItemDoesNotEndTheStream) {
  load({row(1, "a"), row(2, "bad"), row(3, "a"), row(4, "bad")});
  // Only the rows whose tag passes the first predicate reach the malformed pattern.
  auto s = scan({{"tag", PredicateOp::Eq, str_value("bad")}, {"tag", PredicateOp::Like, int_value(1)}}, std::nullopt);
  auto first = s->next();
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(first->error(), "pattern predicate on column `tag` requires a text pattern");
  auto second = s->next();
  ASSERT_TRUE(second && !*second) << "the scan goes on after an error item";
  EXPECT_FALSE(s->next().has_value());
  // skip counts an error as an item.
  auto t = scan({{"tag", PredicateOp::Eq, str_value("bad")}, {"tag", PredicateOp::Like, int_value(1)}}, std::nullopt);
  EXPECT_TRUE(t->skip(2));
  EXPECT_FALSE(t->skip(1));
}

TEST_F(ForeignTables, ProjectionsAndVanishedData) {
  load({row(1, "a"), ValueMap{{"id", int_value(2)}}});
  auto projected = scan({}, std::nullopt, std::vector<std::string>{"tag", "id"});
  auto r1 = projected->next();
  ASSERT_TRUE(r1 && *r1);
  EXPECT_EQ(**r1, row(1, "a"));
  auto r2 = projected->next();
  ASSERT_TRUE(r2 && *r2);
  EXPECT_EQ(**r2, (ValueMap{{"id", int_value(2)}, {"tag", Value()}}));
  auto whole = scan({}, 1);
  EXPECT_EQ(**whole->next(), row(1, "a"));

  auto zero = scan({}, 0);
  auto lost = scan({}, std::nullopt);
  ASSERT_TRUE(lost->next());
  engine->extensions.memory_foreign_rows->write([](auto& m) { m.clear(); });
  EXPECT_FALSE(zero->next().has_value()) << "a scan with limit 0 never reads the store";
  for (int i = 0; i < 2; ++i) {
    auto item = lost->next();
    ASSERT_TRUE(item && !*item);
    EXPECT_EQ(item->error(), "Foreign table `public.notes` lost its loaded memory data during the scan");
  }
  auto refused = engine->scan_foreign_table_stream("notes", std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Foreign table `public.notes` has no loaded memory data");
  auto unknown = engine->scan_foreign_table_stream("elsewhere", std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Foreign table `elsewhere` does not exist");
}

TEST_F(ForeignTables, WrapperTablesGoThroughTheReaderSeam) {
  ASSERT_TRUE(engine->register_foreign_server("duck", "duckdb_fdw", {{"path", "x.duckdb"}}, false));
  ASSERT_TRUE(engine->register_foreign_table("remote", "duck", {column("score", zoq_sql::ast::ColumnType::Real{})}, {}, false));
  auto absent = engine->scan_foreign_table_stream("remote", std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "FDW type `duckdb_fdw` is not available in this build");

  std::vector<engine_fdw::FdwColumnDef> seen;
  engine->hooks.scan_foreign_wrapper = [&](Engine&, const ForeignServer& server, const ForeignTable&,
                                           const std::vector<engine_fdw::FdwColumnDef>& columns, const auto&, const auto&,
                                           std::optional<std::size_t>) -> MessageResult<std::unique_ptr<engine_fdw::ForeignRowStream>> {
    seen = columns;
    return std::unexpected(fmt::format("cannot open {}", server.options.at("path")));
  };
  auto failed = engine->scan_foreign_table_stream("remote", std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot open x.duckdb");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "score");
  EXPECT_EQ(seen[0].ty, FdwColumnType::of(Kind::Float));
}

TEST(FdwTypeMap, SqlTypesBecomeWrapperTypes) {
  using CT = zoq_sql::ast::ColumnType;
  const std::vector<std::pair<CT, FdwColumnType>> cases = {
      {CT::Integer{}, FdwColumnType::of(Kind::Integer)},
      {CT::Boolean{}, FdwColumnType::of(Kind::Boolean)},
      {CT::Real{}, FdwColumnType::of(Kind::Float)},
      {CT::Numeric{10, 2}, FdwColumnType::of(Kind::Float)},
      {CT::JsonB{}, FdwColumnType::of(Kind::Text)},
      {CT::Timestamp{}, FdwColumnType::of(Kind::Text)},
      {CT::TimeTz{}, FdwColumnType::of(Kind::Text)},
      {CT::Bytea{}, FdwColumnType::of(Kind::Bytes)},
      {CT::Vector{3}, FdwColumnType::of(Kind::Bytes)},
      {CT::Tensor{2}, FdwColumnType::of(Kind::Bytes)},
      {CT::Array{CT(CT::Array{CT(CT::Integer{})})}, FdwColumnType::array(FdwColumnType::array(FdwColumnType::of(Kind::Integer)))},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(engine_fdw::sql_column_type_to_fdw(cases[i].first), cases[i].second) << i;
  }
  EXPECT_FALSE(engine_fdw::sql_column_type_to_fdw(CT::Array{CT(CT::Integer{})}) == FdwColumnType::of(Kind::Integer));
}

}  // namespace
}  // namespace zoq_engine
