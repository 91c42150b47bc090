#include "plugins/dialog_plugin.h"

#include <gtk/gtk.h>

#include <array>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "ipc/json_quote.h"

namespace pelk_lib::plugins {
namespace {

using Content = zoq_core::json::Content;

ipc::FrameError bad_options(const ipc::Call& call, std::string_view cause) {
  return ipc::argument_failure(call.command, "options", cause);
}

// A glob that matches the extension in any letter case ("*.[gG][gG][uU][fF]").
std::string extension_pattern(std::string_view ext) {
  if (ext == "*") return "*";
  std::string out = "*.";
  for (char c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

struct PendingDialog {
  FileDialogRequest request;
  std::shared_ptr<state::ChosenPaths> chosen;
  std::function<void(ipc::Outcome)> done;
};

void on_file_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::vector<std::string> picks;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) {
      picks.emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  record_picks(pending->request, picks, *pending->chosen);
  pending->done(ipc::Success{file_dialog_answer(pending->request, picks)});
}

}  // namespace

std::expected<FileDialogRequest, ipc::FrameError> read_file_dialog_request(const ipc::Call& call) {
  static constexpr std::array<ipc::ArgSpec, 1> kArgs = {ipc::any_json("options", ipc::kOptional)};
  auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kArgs);
  if (!args) return std::unexpected(std::move(args.error()));
  FileDialogRequest request;
  request.save = call.command == "plugin:dialog|save";
  const Content* options = args->json("options");
  if (!options || options->is_null()) return request;
  if (options->kind() != Content::Kind::Object) return std::unexpected(bad_options(call, "expected an object"));

  const auto text = [&](std::string_view key, std::string& out) -> bool {
    const Content* v = options->find(key);
    if (!v || v->is_null()) return true;
    if (v->kind() != Content::Kind::String) return false;
    out = v->as_string();
    return true;
  };
  const auto flag = [&](std::string_view key, bool& out) -> bool {
    const Content* v = options->find(key);
    if (!v || v->is_null()) return true;
    if (v->kind() != Content::Kind::Bool) return false;
    out = v->as_bool();
    return true;
  };
  if (!text("title", request.title)) return std::unexpected(bad_options(call, "`title` must be a string"));
  if (!text("defaultPath", request.default_path))
    return std::unexpected(bad_options(call, "`defaultPath` must be a string"));
  if (!request.save) {
    if (!flag("directory", request.directory)) return std::unexpected(bad_options(call, "`directory` must be a boolean"));
    if (!flag("multiple", request.multiple)) return std::unexpected(bad_options(call, "`multiple` must be a boolean"));
  }
  if (const Content* filters = options->find("filters"); filters && !filters->is_null()) {
    if (filters->kind() != Content::Kind::Array) return std::unexpected(bad_options(call, "`filters` must be an array"));
    for (const Content& f : filters->as_array()) {
      const Content* name = f.kind() == Content::Kind::Object ? f.find("name") : nullptr;
      const Content* exts = f.kind() == Content::Kind::Object ? f.find("extensions") : nullptr;
      if (!name || name->kind() != Content::Kind::String || !exts || exts->kind() != Content::Kind::Array)
        return std::unexpected(bad_options(call, "a filter needs a `name` and an array of `extensions`"));
      FileFilter filter{name->as_string(), {}};
      for (const Content& e : exts->as_array()) {
        if (e.kind() != Content::Kind::String) return std::unexpected(bad_options(call, "an extension must be a string"));
        filter.extensions.push_back(e.as_string());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

std::string file_dialog_answer(const FileDialogRequest& request, const std::vector<std::string>& picks) {
  if (picks.empty()) return "null";
  if (request.save || !request.multiple) return ipc::json_quote(picks.front());
  std::string out = "[";
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (i) out += ',';
    out += ipc::json_quote(picks[i]);
  }
  return out + "]";
}

void record_picks(const FileDialogRequest& request, const std::vector<std::string>& picks, state::ChosenPaths& chosen) {
  const auto kind = !request.save && request.directory ? state::ChosenKind::Folder : state::ChosenKind::File;
  for (const auto& p : picks) chosen.add(p, kind);
}

GtkWidget* show_file_dialog(GtkWindow* parent, FileDialogRequest request, std::shared_ptr<state::ChosenPaths> chosen,
                            std::function<void(ipc::Outcome)> done) {
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = !request.title.empty() ? request.title : request.save ? "Save" : "Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, !request.save && request.multiple);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!request.default_path.empty()) {
    const std::filesystem::path p(request.default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (request.save) {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  auto* pending = new PendingDialog{std::move(request), std::move(chosen), std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), pending);
  gtk_widget_show(dialog);
  return dialog;
}

void show_message_dialog(GtkWindow* parent, const ipc::Call& call, std::function<void(ipc::Outcome)> done) {
  static constexpr std::array<ipc::ArgSpec, 4> kArgs = {ipc::text("message"), ipc::text("title", ipc::kOptional),
                                                        ipc::text("kind", ipc::kOptional),
                                                        ipc::text("okButtonLabel", ipc::kOptional)};
  auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kArgs);
  if (!args) return done(std::move(args.error()));
  const std::string* kind = args->text("kind");
  const GtkMessageType type = !kind               ? GTK_MESSAGE_INFO
                              : *kind == "warning" ? GTK_MESSAGE_WARNING
                              : *kind == "error"   ? GTK_MESSAGE_ERROR
                                                   : GTK_MESSAGE_INFO;
  // The message is shown as plain text: it comes from the page.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", args->text("message")->c_str());
  const std::string* ok = args->text("okButtonLabel");
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok ? ok->c_str() : "_OK", GTK_RESPONSE_OK);
  if (const std::string* title = args->text("title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  auto* pending = new std::function<void(ipc::Outcome)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<std::function<void(ipc::Outcome)>> done(
                         static_cast<std::function<void(ipc::Outcome)>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*done)(ipc::Success{"true"});
                   }), pending);
  gtk_widget_show(dialog);
}

}  // namespace pelk_lib::plugins
