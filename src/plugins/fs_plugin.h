// The file-system plugin commands the page may call: reading files and their metadata, and
// only for paths in the run-time scope, which holds exactly what the user picked in a file
// dialog of this run (a picked folder with everything inside it). Nothing here writes.
#pragma once

#include <memory>
#include <string_view>

#include "ipc/dispatcher.h"
#include "state/user_path_grant.h"

namespace pelk_lib::plugins {

// Whether `full_name` ("plugin:fs|...") is a file-system command answered here.
bool is_fs_command(std::string_view full_name);

// Answers one file-system command. Paths outside the scope (relative ones included) fail
// with "forbidden path: {path}"; read_file answers the bytes as an array of numbers,
// read_text_file the text, exists a boolean, stat and lstat a file-information object.
ipc::Outcome fs_command(const ipc::Call& call, const state::ChosenPaths& scope);

}  // namespace pelk_lib::plugins
