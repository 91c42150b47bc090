// The dialog plugin: the options the page sends, the answers it gets, and real GTK file
// choosers (under the test run's X display) whose picks land in the chosen-path registry.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plugins/dialog_plugin.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pelk_lib::plugins;
using pelk_lib::ipc::Call;

TEST(DialogPlugin, ReadsTheOptions) {
  auto open = read_file_dialog_request(Call{"plugin:dialog|open", R"({"options":{"title":"Pick a model",
      "multiple":true,"directory":false,"defaultPath":"/home","filters":[{"name":"Models","extensions":["gguf","bin"]}]}})"});
  ASSERT_TRUE(open) << open.error().text;
  EXPECT_FALSE(open->save);
  EXPECT_TRUE(open->multiple);
  EXPECT_EQ(open->title, "Pick a model");
  EXPECT_EQ(open->default_path, "/home");
  ASSERT_EQ(open->filters.size(), 1U);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"gguf", "bin"}));

  auto save = read_file_dialog_request(Call{"plugin:dialog|save", R"({"options":{"defaultPath":"chat.md"}})"});
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->save);
  EXPECT_TRUE(read_file_dialog_request(Call{"plugin:dialog|open", "{}"}));

  struct Bad {
    std::string args, cause;
  };
  const std::vector<Bad> bad = {
      {R"({"options":[]})", "expected an object"},
      {R"({"options":{"multiple":"yes"}})", "`multiple` must be a boolean"},
      {R"({"options":{"title":1}})", "`title` must be a string"},
      {R"({"options":{"filters":[{"name":"x"}]}})", "a filter needs a `name` and an array of `extensions`"},
      {R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})", "an extension must be a string"},
  };
  for (const auto& b : bad) {
    auto r = read_file_dialog_request(Call{"plugin:dialog|open", b.args});
    ASSERT_FALSE(r) << b.args;
    EXPECT_EQ(r.error().text, "invalid args `options` for command `plugin:dialog|open`: " + b.cause);
  }
}

TEST(DialogPlugin, AnswersByMode) {
  FileDialogRequest single;
  FileDialogRequest multiple;
  multiple.multiple = true;
  FileDialogRequest save;
  save.save = true;
  save.multiple = true;  // has no meaning for a save dialog
  EXPECT_EQ(file_dialog_answer(single, {}), "null");
  EXPECT_EQ(file_dialog_answer(multiple, {}), "null");
  EXPECT_EQ(file_dialog_answer(single, {"/a \"b\""}), R"("/a \"b\"")");
  EXPECT_EQ(file_dialog_answer(multiple, {"/a", "/b"}), R"(["/a","/b"])");
  EXPECT_EQ(file_dialog_answer(save, {"/a"}), R"("/a")");
}

// Runs the main loop until `done`; the limit only keeps a broken dialog from hanging the suite.
bool iterate_until(const bool& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < limit) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done;
}

struct Finished {
  bool done = false;
  std::string answer;
};

// Shows the dialog, lets it settle, answers it with `response` and returns what the page got.
Finished run_dialog(FileDialogRequest request, std::shared_ptr<pelk_lib::state::ChosenPaths> chosen, int response) {
  Finished f;
  GtkWidget* dialog = show_file_dialog(nullptr, std::move(request), chosen, [&f](pelk_lib::ipc::Outcome o) {
    f.answer = pelk_lib::ipc::envelope(o);
    f.done = true;
  });
  for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  gtk_dialog_response(GTK_DIALOG(dialog), response);
  iterate_until(f.done);
  return f;
}

TEST(DialogPlugin, PicksOfARealChooserAreRecorded) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const fs::path root = fs::canonical(pelk_test::make_scratch_dir("dialog"));
  fs::create_directories(root / "exports");
  auto chosen = std::make_shared<pelk_lib::state::ChosenPaths>();

  FileDialogRequest save;
  save.save = true;
  save.default_path = (root / "exports/chat.md").string();
  const Finished saved = run_dialog(save, chosen, GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(saved.answer, R"({"ok":true,"value":")" + (root / "exports/chat.md").string() + "\"}");
  EXPECT_TRUE(chosen->covers(root / "exports/chat.md"));
  EXPECT_FALSE(chosen->covers(root / "exports/other.md"));

  FileDialogRequest folder;
  folder.directory = true;
  folder.default_path = (root / "exports").string();
  const Finished cancelled = run_dialog(folder, chosen, GTK_RESPONSE_CANCEL);
  EXPECT_EQ(cancelled.answer, R"({"ok":true,"value":null})");
  EXPECT_FALSE(chosen->covers(root / "exports/other.md"));

  fs::remove_all(root);
}

}  // namespace
