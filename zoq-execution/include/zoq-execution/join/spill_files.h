// The private on-disk structures of the hash and nested-loop joins: DiskHashIndex maps encoded
// join keys to build-row positions in up to 64 bucket files once the in-memory key index
// outgrows its budget, and MatchFlags keeps one byte per build row recording whether it joined.
// Both live inside one join's open and remove their files when released.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "zoq-execution/physical.h"
#include "zoq-execution/spill/file_io.h"

namespace zoq_execution::join {

using physical::ExecResult;
using physical::ExecStatus;

// One little-endian u64, or nothing at a clean end of file; `action` names the read in errors.
ExecResult<std::optional<std::uint64_t>> read_u64(io::BufferedReader& file, std::string_view action);

class DiskHashIndex {
 public:
  static ExecResult<std::unique_ptr<DiskHashIndex>> create();

  ExecStatus insert(std::string_view key, std::uint64_t position);
  // Calls back with every position stored under the key, in insertion order; whether it ran.
  ExecResult<bool> for_each_match(std::string_view key, const std::function<ExecStatus(std::uint64_t)>& callback);

  const std::filesystem::path& directory() const { return directory_->path(); }

 private:
  explicit DiskHashIndex(std::unique_ptr<io::TempDirectory> dir) : directory_(std::move(dir)) {}
  // Files close before the directory goes.
  std::unique_ptr<io::TempDirectory> directory_;
  std::map<unsigned, io::Fd> buckets_;
};

class MatchFlags {
 public:
  static ExecResult<MatchFlags> create(std::uint64_t len);

  ExecStatus mark(std::uint64_t i);
  ExecResult<bool> is_marked(std::uint64_t i);
  std::uint64_t len() const { return len_; }

 private:
  MatchFlags(std::uint64_t len, io::TempFilePtr file) : len_(len), file_(std::move(file)) {}
  ExecStatus seek_to(std::uint64_t i);

  std::uint64_t len_;
  io::TempFilePtr file_;
};

}  // namespace zoq_execution::join
