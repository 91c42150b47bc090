// The file-system plugin commands the page may call: reading files and their metadata, and
// only for paths in the run-time scope, which holds exactly what the user picked in a file
// dialog of this run (a picked folder with everything inside it). Files opened as handles
// or line readers are kept in the open-file table until closed. Nothing here writes.
#pragma once

#include <memory>
#include <string_view>

#include "ipc/dispatcher.h"
#include "plugins/open_files.h"
#include "state/user_path_grant.h"

namespace pelk_lib::plugins {

// Whether `full_name` ("plugin:fs|...", or "plugin:resources|close", which closes an open
// file) is a command answered here.
bool is_fs_command(std::string_view full_name);

// Answers one file-system command. Paths outside the scope (relative ones included) fail
// with "forbidden path: {path}"; read_file answers the bytes as an array of numbers,
// read_text_file the text, exists a boolean, stat, lstat and fstat a file-information
// object. open and read_text_file_lines answer a resource id; read answers the bytes read
// followed by their count as 8 big-endian bytes; read_text_file_lines_next the line's bytes
// followed by a byte that is 1 (and alone) once the file has ended; seek the new position.
ipc::Outcome fs_command(const ipc::Call& call, const state::ChosenPaths& scope, OpenFiles& files);
// The same over the process's open-file table.
ipc::Outcome fs_command(const ipc::Call& call, const state::ChosenPaths& scope);

}  // namespace pelk_lib::plugins
