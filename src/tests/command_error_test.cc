#include <gtest/gtest.h>

#include "error.h"
#include "ipc/dispatcher.h"

namespace {

using pelk_lib::error::CommandError;

struct ErrorCase {
  CommandError error;
  std::string json;
  std::string display;
  std::string debug;
};

TEST(CommandError, WireDisplayAndDebugForms) {
  const std::vector<ErrorCase> cases = {
      {CommandError::not_initialized("db"), R"({"kind":"not-initialized","message":"db"})", "not initialized: db",
       R"(NotInitialized("db"))"},
      {CommandError::not_implemented("x"), R"({"kind":"not-implemented","message":"x"})", "not implemented: x",
       R"(NotImplemented("x"))"},
      {CommandError::invalid_input("correlation id scope must contain 1 to 160 visible characters"),
       R"({"kind":"invalid-input","message":"correlation id scope must contain 1 to 160 visible characters"})",
       "invalid input: correlation id scope must contain 1 to 160 visible characters",
       R"(InvalidInput("correlation id scope must contain 1 to 160 visible characters"))"},
      {CommandError::unavailable("Notes are only available in dev-channel builds."),
       R"({"kind":"unavailable","message":"Notes are only available in dev-channel builds."})",
       "unavailable: Notes are only available in dev-channel builds.",
       R"(Unavailable("Notes are only available in dev-channel builds."))"},
      // Empty message keeps the trailing blank of the prefix.
      {CommandError::internal(""), R"({"kind":"internal","message":""})", "internal error: ", R"(Internal(""))"},
      // Quotes, backslashes and control characters are escaped on the wire only;
      // non-ASCII passes through.
      {CommandError::internal("a \"q\" \\ b\nc\x01 é"), R"({"kind":"internal","message":"a \"q\" \\ b\nc\u0001 é"})",
       "internal error: a \"q\" \\ b\nc\x01 é", R"(Internal("a \"q\" \\ b\nc\u0001 é"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_json(), c.json);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(CommandError, EnvelopeTellsCommandErrorsFromFrameErrors) {
  using namespace pelk_lib::ipc;
  EXPECT_EQ(envelope(Success{"null"}), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope(CommandError::internal("boom")), R"({"ok":false,"error":{"kind":"internal","message":"boom"}})");
  EXPECT_EQ(envelope(FrameError{"Command nope not found"}), R"({"ok":false,"error":"Command nope not found"})");
}

}  // namespace
