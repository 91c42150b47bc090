// A private folder for the synonym files of one test, removed when the test ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zoq-core/ids.h"
#include "zoq-core/temp_dir.h"

class SynonymFixture {
 public:
  SynonymFixture() {
    auto root = zoq_core::temp_dir::process_temp_dir();
    EXPECT_TRUE(root.has_value());
    if (!root) return;
    dir_ = (*root)->dir() / ("synonyms-" + zoq_core::ids::new_id());
    std::filesystem::create_directory(dir_);
  }
  ~SynonymFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SynonymFixture(const SynonymFixture&) = delete;
  SynonymFixture& operator=(const SynonymFixture&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // Writes (or replaces) the file `name` and returns its path.
  std::string write(std::string_view name, std::string_view body) {
    const std::string file = (dir_ / name).string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(::write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
      ::close(fd);
    }
    return file;
  }

 private:
  std::filesystem::path dir_;
};
