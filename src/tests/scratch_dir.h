// A fresh scratch folder for one test, inside the process's private temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "zoq-core/ids.h"
#include "zoq-core/temp_dir.h"

namespace pelk_test {

inline std::filesystem::path make_scratch_dir(const std::string& name) {
  auto tmp = zoq_core::temp_dir::process_temp_dir();
  if (!tmp) return {};
  auto dir = (*tmp)->dir() / (name + "-" + zoq_core::ids::new_id());
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace pelk_test
