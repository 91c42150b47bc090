// The dialog plugin commands: the desktop's open and save file choosers and a message box,
// shown modal to the main window on the main loop. Every file or folder the user picks is
// recorded in the chosen-path registry, which is what later lets the page name it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/dispatcher.h"
#include "state/user_path_grant.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace pelk_lib::plugins {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
  bool save = false;       // the save dialog; otherwise the open dialog
  bool directory = false;  // open: pick folders instead of files
  bool multiple = false;   // open: several picks
  std::string title;
  std::string default_path;  // a folder, or (save) a folder and file name
  std::vector<FileFilter> filters;
};

// Reads the "options" member of a plugin:dialog|open or |save call; failures are the call
// frame's argument texts.
std::expected<FileDialogRequest, ipc::FrameError> read_file_dialog_request(const ipc::Call& call);

// The answer for a finished dialog: null when cancelled, the path, or (open with multiple)
// the array of paths.
std::string file_dialog_answer(const FileDialogRequest& request, const std::vector<std::string>& picks);

// Records the picks in `chosen`: folders for a directory dialog, files otherwise.
void record_picks(const FileDialogRequest& request, const std::vector<std::string>& picks, state::ChosenPaths& chosen);

// Shows the file chooser for `request`, modal to `parent` (may be null), and returns it; on
// the user's answer the picks are recorded in `chosen`, the dialog is destroyed and `done`
// gets the answer. Main loop only.
GtkWidget* show_file_dialog(GtkWindow* parent, FileDialogRequest request, std::shared_ptr<state::ChosenPaths> chosen,
                            std::function<void(ipc::Outcome)> done);

// plugin:dialog|message: a message box with an OK button; `done` gets true once dismissed.
void show_message_dialog(GtkWindow* parent, const ipc::Call& call, std::function<void(ipc::Outcome)> done);

}  // namespace pelk_lib::plugins
