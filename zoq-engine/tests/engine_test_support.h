// Shared helpers of the engine tests: a fresh folder per test inside the private temporary
// folder, and opening a real database file in it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "zoq-core/temp_dir.h"
#include "zoq-engine/engine.h"

namespace zoq_engine::testing {

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    auto root = zoq_core::temp_dir::process_temp_dir();
    EXPECT_TRUE(root.has_value());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = (*root)->dir() / ("engine-" + std::string(info ? info->name() : "test") + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

inline std::shared_ptr<Engine> open_engine(const std::filesystem::path& path) {
  auto e = Engine::open(path);
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().display());
  return e ? *e : nullptr;
}

inline zoq_core::types::value::Value int_value(std::int64_t v) { return zoq_core::types::value::Value::integer(v); }
inline zoq_core::types::value::Value str_value(std::string v) { return zoq_core::types::value::Value::str(std::move(v)); }

}  // namespace zoq_engine::testing
