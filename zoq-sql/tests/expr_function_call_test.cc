#include "zoq-sql/expr/function_call.h"

#include <gtest/gtest.h>

#include <map>

#include "expr_values.h"
#include "zoq-sql/expr/families.h"
#include "zoq-sql/expr/scalar_dispatch.h"
#include "zoq-sql/registry/function_registry.h"

namespace zoq_sql::expr {
namespace {

using namespace zoq_sql::expr::testing;

// A session with sequences, a random stream, a host function `double_it` and a user function
// `answer`, kept in memory.
class SessionHook final : public EngineHook {
 public:
  std::map<std::string, std::int64_t, std::less<>> sequences{{"s", 10}};
  double seed = 0.25;
  std::vector<std::string> calls;

  std::expected<std::int64_t, std::string> nextval(std::string_view name) override {
    auto it = sequences.find(name);
    if (it == sequences.end()) return std::unexpected(fmt::format("relation \"{}\" does not exist", name));
    return ++it->second;
  }
  std::expected<std::int64_t, std::string> currval(std::string_view name) override {
    auto it = sequences.find(name);
    if (it == sequences.end()) return std::unexpected(fmt::format("relation \"{}\" does not exist", name));
    return it->second;
  }
  std::expected<std::int64_t, std::string> setval(std::string_view name, std::int64_t v) override {
    auto it = sequences.find(name);
    if (it == sequences.end()) return std::unexpected(fmt::format("relation \"{}\" does not exist", name));
    return it->second = v;
  }
  CallOutcome call_scalar_function(std::string_view name, std::span<const Value> args) override {
    calls.push_back(fmt::format("host {}", name));
    if (name == "double_it" && args.size() == 1) return handled(I(args[0].as_int() * 2));
    if (name == "upper") return handled(S("host upper"));
    return not_handled();
  }
  bool has_scalar_functions() override { return true; }
  std::expected<std::optional<std::string>, std::string> current_schema() override { return std::string("app"); }
  std::expected<std::optional<std::vector<std::string>>, std::string> current_schemas(bool implicit) override {
    if (implicit) return std::vector<std::string>{"pg_catalog", "app"};
    return std::vector<std::string>{"app"};
  }
  std::expected<std::optional<double>, std::string> random_value() override { return seed; }
  std::expected<bool, std::string> set_random_seed(double s) override {
    seed = s;
    return true;
  }
  CallOutcome call_user_function(std::string_view name, std::span<const CallArg> args) override {
    calls.push_back(fmt::format("user {}", name));
    if (name == "answer") return handled(I(static_cast<std::int64_t>(args.size())));
    return not_handled();
  }
};

CallArgs positional(std::initializer_list<Value> values) {
  CallArgs out;
  for (const auto& v : values) out.push_back(CallArg{std::nullopt, v});
  return out;
}

std::string call(std::string_view name, const CallArgs& args, EngineHook* hook = nullptr) {
  EvalContext ctx;
  ctx.engine_hook = hook;
  return outcome(eval_function_call(name, args, ctx));
}

TEST(FunctionCall, WithoutAHook) {
  const std::tuple<std::string_view, CallArgs, std::string> cases[] = {
      {"random", positional({I(1)}), err("type mismatch: random takes no arguments", "42804")},
      {"setseed", positional({}), err("type mismatch: setseed takes 1 arg", "42804")},
      {"setseed", positional({F(1.5)}), err("setseed parameter 1.5 is out of allowed range [-1,1]", "22023")},
      {"setseed", positional({S("NaN")}), err("setseed parameter NaN is out of allowed range [-1,1]", "22023")},
      {"setseed", positional({I(2)}), err("setseed parameter 2 is out of allowed range [-1,1]", "22023")},
      {"setseed", positional({I(1)}), err("unsupported SQL feature: setseed requires a logical engine session", "0A000")},
      {"current_schema", positional({}), ok(S("public"))},
      {"current_schema", positional({I(1)}), err("type mismatch: current_schema takes no arguments", "42804")},
      {"current_schemas", positional({B(true)}), ok(L({S("pg_catalog"), S("public")}))},
      {"current_schemas", positional({B(false)}), ok(L({S("public")}))},
      {"current_schemas", positional({N()}), err("type mismatch: current_schemas takes one boolean argument", "42804")},
      {"KNN_MATCH", positional({I(1)}),
       err("unsupported SQL feature: scalar evaluation of `KNN_MATCH` is not supported (use the function registry)", "0A000")},
      {"pg_catalog.text_match", positional({}),
       err("unsupported SQL feature: scalar evaluation of `pg_catalog.text_match` is not supported (use the function "
           "registry)",
           "0A000")},
      {"fts_match", positional({S("body"), S("$.a")}),
       err("unsupported SQL feature: scalar evaluation of `fts_match` is not supported (use the function registry)",
           "0A000")},
      {"nextval", positional({S("s")}),
       err("unsupported SQL feature: sequence function `nextval` requires an engine hook on the EvalContext", "0A000")},
      {"setval", positional({}),
       err("unsupported SQL feature: sequence function `setval` requires an engine hook on the EvalContext", "0A000")},
      {"no_such_fn", positional({}), err("function no_such_fn() does not exist", "42883")},
      {"No_Such_Fn", positional({I(1), S("a"), N()}), err("function no_such_fn(integer, text, unknown) does not exist", "42883")},
      {"f", positional({F(1), Value::bytes({}), D("1"), L({}), Value::map({}), B(true), Date(0),
                        Value::temporal(TemporalValue::interval(1, 0, 0))}),
       err("function f(double precision, bytea, numeric, anyarray, record, boolean, timestamp, interval) does not exist",
           "42883")},
  };
  for (const auto& [name, args, expected] : cases) EXPECT_EQ(call(name, args), expected) << name;
}

TEST(FunctionCall, NamedArgumentsNeverReachBuiltins) {
  CallArgs lower{{std::string("s"), S("x")}};
  EXPECT_EQ(call("lower", lower), err("function lower(s => text) does not exist", "42883"));
  CallArgs foo{{std::string("hours"), I(1)}, {std::string("foo"), I(2)}};
  SessionHook hook;
  EXPECT_EQ(call("make_interval", foo, &hook),
            err("function make_interval(hours => integer, foo => integer) does not exist", "42883"));
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"user make_interval"}));
  CallArgs answer{{std::nullopt, I(1)}, {std::string("b"), I(2)}};
  EXPECT_EQ(call("answer", answer, &hook), ok(I(2)));
}

TEST(FunctionCall, ThroughTheHook) {
  SessionHook hook;
  const std::tuple<std::string_view, CallArgs, std::string> cases[] = {
      {"random", positional({}), ok(F(0.25))},
      {"setseed", positional({F(-1.0)}), ok(S(""))},
      {"random", positional({}), ok(F(-1.0))},
      {"current_schema", positional({}), ok(S("app"))},
      {"current_schemas", positional({B(true)}), ok(L({S("pg_catalog"), S("app")}))},
      {"nextval", positional({S("s")}), ok(I(11))},
      {"NEXTVAL", positional({S("s")}), ok(I(12))},
      {"currval", positional({S("s")}), ok(I(12))},
      {"setval", positional({S("s"), S(" 40 ")}), ok(I(40))},
      {"setval", positional({S("s"), S("x")}), err("type mismatch: cannot parse \"x\" as integer", "42804")},
      {"nextval", positional({}), err("invalid argument count for `nextval`: expected 1, got 0", "42883")},
      {"setval", positional({S("s")}), err("invalid argument count for `setval`: expected 2, got 1", "42883")},
      {"nextval", positional({S("t")}), err("unsupported SQL feature: relation \"t\" does not exist", "0A000")},
      {"double_it", positional({I(21)}), ok(I(42))},
      {"upper", positional({S("x")}), ok(S("host upper"))},
      {"answer", positional({I(1), I(2), I(3)}), ok(I(3))},
  };
  for (const auto& [name, args, expected] : cases) EXPECT_EQ(call(name, args, &hook), expected) << name;
}

TEST(FunctionCall, SequencePathRefusesOtherNames) {
  SessionHook hook;
  EvalContext ctx;
  ctx.engine_hook = &hook;
  EXPECT_EQ(outcome(eval_sequence_function("lastval", {}, ctx)),
            err("unsupported SQL feature: unknown sequence function `lastval`", "0A000"));
}

TEST(ScalarDispatch, UnownedNamesAreUnknownFunctions) {
  auto r = scalar_dispatch::eval_scalar_function("pg_catalog.nope", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unknown function: nope");
  EXPECT_EQ(r.error().sqlstate(), "42883");
}

TEST(FamilyHelpers, ArgumentErrors) {
  EXPECT_EQ(wrong_arg_count("mod", "2").to_string(), "type mismatch: mod takes 2 args");
  EXPECT_EQ(wrong_arg_count("sqrt", "1").to_string(), "type mismatch: sqrt takes 1 arg");
  EXPECT_EQ(wrong_arg_count("round", "1-2").to_string(), "type mismatch: round takes 1-2 args");
  const Value one[] = {I(1)};
  EXPECT_EQ(arg_at(one, 1).error().to_string(), "type mismatch: missing arg #1");
  EXPECT_EQ((*arg_at(one, 0))->as_int(), 1);
  EXPECT_TRUE(in_table(kCoreFunctionNames, "regexp_replace"));
  EXPECT_FALSE(in_table(kCoreFunctionNames, "Upper"));
  EXPECT_TRUE(in_table(kPostgresFunctionNames, "__between_symmetric"));
}

TEST(EvalBetween, ThreeValued) {
  const std::tuple<Value, Value, Value, std::string> cases[] = {
      {I(5), I(1), N(), ok(N())},   {I(0), I(1), N(), ok(B(false))}, {N(), I(1), I(2), ok(N())},
      {I(3), N(), I(2), ok(B(false))}, {I(2), I(1), I(3), ok(B(true))}, {I(1), I(1), I(1), ok(B(true))},
      {I(1), S("a"), I(2), err("type mismatch: cannot compare Int(1) with Str(\"a\")", "42804")},
  };
  for (const auto& [v, low, high, expected] : cases) EXPECT_EQ(outcome(eval_between(v, low, high)), expected);
}

TEST(Registry, NamesKindsAndFolding) {
  const auto names = registry::registered_names();
  ASSERT_EQ(names.size(), 46u);
  EXPECT_EQ(names.front(), "attention");
  EXPECT_EQ(names.back(), "zoq_highlight");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(registry::lookup("Text_MATCH"), registry::FunctionKind::TextMatch);
  EXPECT_EQ(registry::lookup("fuse_multihead"), registry::FunctionKind::Attention);
  EXPECT_EQ(registry::lookup("create_graph"), registry::FunctionKind::GraphCreate);
  // A non-ASCII capital is not folded.
  EXPECT_FALSE(registry::is_registered("Ç"));
  EXPECT_FALSE(registry::is_registered("upper"));
}

}  // namespace
}  // namespace zoq_sql::expr
