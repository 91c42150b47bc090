#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <future>
#include <regex>
#include <set>

#include "context/app_context.h"
#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "tests/state_stand_in.h"

namespace {

using namespace pelk_lib::ipc;
using pelk_lib::error::CommandError;

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() : dispatcher_([this](std::function<void()> t) { boost::asio::post(pool_, std::move(t)); }) {
    register_commands(dispatcher_);
  }

  // Dispatches and waits for the answer; nothing when the name was not recognised.
  std::optional<std::string> call(std::string name, std::string args = "{}") {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    const bool handled = dispatcher_.dispatch(Call{std::move(name), std::move(args), false}, nullptr, states_,
                                              [promise](Outcome o) { promise->set_value(envelope(o)); });
    if (!handled) return std::nullopt;
    return answer.get();
  }

  boost::asio::thread_pool pool_{2};
  pelk_lib::state::StateManager states_;
  Dispatcher dispatcher_;
};

TEST_F(Dispatch, TableHoldsEveryCommandOnce) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 174u);
  std::set<std::string_view> names;
  std::size_t sync = 0, notes = 0;
  for (const auto& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_GE(c.name.size(), 9u) << c.name;
    EXPECT_LE(c.name.size(), 36u) << c.name;
    EXPECT_TRUE(dispatcher_.contains(c.name));
    EXPECT_EQ(dispatcher_.mode_of(c.name), c.mode) << c.name;
    sync += c.mode == Mode::Sync;
    notes += c.notes_feature;
  }
  EXPECT_EQ(sync, 11u);
  EXPECT_EQ(notes, 43u);
}

TEST_F(Dispatch, UnknownNamesAreNotHandled) {
  for (const char* name : {"Runtime_capabilities", "runtime_capabilities ", "ios_embedding_status",
                           "ios_embedding_download", "sync", "a_name_that_is_far_too_long_to_be_any_command_name", ""})
    EXPECT_FALSE(call(name)) << name;
}

TEST_F(Dispatch, SynchronousCommands) {
  const std::string caps = std::string(R"({"ok":true,"value":{"releaseChannel":")") +
                           std::string(pelk_lib::context::kReleaseChannel) + R"(","notesEnabled":)" +
                           (pelk_lib::context::kNotesEnabled ? "true" : "false") + "}}";
  struct Case {
    std::string name, args, expected;
  };
  const std::vector<Case> cases = {
      {"runtime_capabilities", "{}", caps},
      {"runtime_capabilities", R"({"anything":[1,2]})", caps},
      {"report_renderer_error", R"({"label":"","message":""})", R"({"ok":true,"value":null})"},
      {"runtime_correlation_id", R"({"scope":"   "})",
       R"({"ok":false,"error":{"kind":"invalid-input","message":"correlation id scope must contain 1 to 160 visible characters"}})"},
      {"runtime_correlation_id", "{}",
       R"({"ok":false,"error":"invalid args `scope` for command `runtime_correlation_id`: command runtime_correlation_id missing required key scope"})"},
      {"runtime_correlation_id", R"({"scope":null})",
       R"({"ok":false,"error":"invalid args `scope` for command `runtime_correlation_id`: invalid type: null, expected a string"})"},
      // The first bad argument in declaration order is the one reported.
      {"report_renderer_error", R"({"label":1,"message":2})",
       R"({"ok":false,"error":"invalid args `label` for command `report_renderer_error`: invalid type: integer `1`, expected a string"})"},
      {"report_renderer_error", R"({"label":"x"})",
       R"({"ok":false,"error":"invalid args `message` for command `report_renderer_error`: command report_renderer_error missing required key message"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name << " " << c.args;
}

TEST_F(Dispatch, CorrelationIdTrimsTheScope) {
  const auto answer = call("runtime_correlation_id", R"({"scope":"  chat turn \t"})");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::regex_match(*answer, std::regex(R"re(\{"ok":true,"value":"chat turn:[A-Za-z0-9_-]{21}"\})re")))
      << *answer;
}

TEST_F(Dispatch, CommandsWithoutBodiesNameThemselves) {
  states_.manage(pelk_test::state_stand_in());
  EXPECT_EQ(call("models_list_local"), R"({"ok":false,"error":{"kind":"not-implemented","message":"models_list_local"}})");
  EXPECT_EQ(call("database_encryption_export_recovery"),
            R"({"ok":false,"error":{"kind":"not-implemented","message":"database_encryption_export_recovery"}})");
  const std::string notes = pelk_lib::context::kNotesEnabled
                                ? R"({"ok":false,"error":{"kind":"not-implemented","message":"notes_list"}})"
                                : R"({"ok":false,"error":{"kind":"unavailable","message":"Notes are only available in dev-channel builds."}})";
  EXPECT_EQ(call("notes_list"), notes);
}

TEST_F(Dispatch, AsyncCommandsRunOnThePool) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  dispatcher_.add("test_command_wait", Mode::Async, {}, [gate](const CommandContext&) -> Outcome {
    gate.wait();
    return Success{"1"};
  });
  // Two calls of the same command are both accepted before either has finished.
  std::promise<std::string> a, b;
  EXPECT_TRUE(dispatcher_.dispatch(Call{"test_command_wait"}, nullptr, states_, [&](Outcome o) { a.set_value(envelope(o)); }));
  EXPECT_TRUE(dispatcher_.dispatch(Call{"test_command_wait"}, nullptr, states_, [&](Outcome o) { b.set_value(envelope(o)); }));
  release.set_value();
  EXPECT_EQ(a.get_future().get(), R"({"ok":true,"value":1})");
  EXPECT_EQ(b.get_future().get(), R"({"ok":true,"value":1})");
}

TEST_F(Dispatch, StateArgumentBeforeStartUpIsAFrameError) {
  static constexpr std::array<ArgSpec, 1> kArgs = {state()};
  dispatcher_.add("test_state_user", Mode::Sync, kArgs, [](const CommandContext& ctx) -> Outcome {
    return Success{ctx.args.state() ? "true" : "false"};
  });
  EXPECT_EQ(call("test_state_user"), R"({"ok":false,"error":"state not managed for key `state` of command `test_state_user`"})");
  states_.manage(pelk_test::state_stand_in());
  EXPECT_EQ(call("test_state_user"), R"({"ok":true,"value":true})");
}

TEST_F(Dispatch, BytesPayloadFailsPayloadArguments) {
  std::promise<std::string> answer;
  dispatcher_.dispatch(Call{"runtime_correlation_id", "", true}, nullptr, states_,
                       [&](Outcome o) { answer.set_value(envelope(o)); });
  EXPECT_EQ(answer.get_future().get(),
            R"({"ok":false,"error":"invalid args `scope` for command `runtime_correlation_id`: command runtime_correlation_id expected a value for key scope but the IPC call used a bytes payload"})");
}

}  // namespace
