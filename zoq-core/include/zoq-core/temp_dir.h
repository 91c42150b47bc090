// The private folder for temporary and spill files. Never the shared /tmp: the root is
// created 0700 and checked to be ours, each process works in its own sub-folder, files are
// created 0600 with O_EXCL, and sub-folders left behind by processes that died are swept
// when a new one is opened.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zoq-core/error.h"

namespace zoq_core::temp_dir {

enum class TempDirErrorKind { Io, Insecure };

struct TempDirError {
  TempDirErrorKind kind;
  std::string message;
  std::string display() const { return message; }
};

// One temporary file: open descriptor and path, closed and removed on destruction.
class TempFile {
 public:
  TempFile() = default;
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(TempFile&& o) noexcept;
  TempFile& operator=(TempFile&& o) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes and removes the file now; later calls do nothing.
  void remove();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

class PrivateTempDir {
 public:
  // Creates (or checks) `root` with mode 0700, sweeps the folders of dead processes and
  // makes this process's own folder inside it.
  static error::Result<std::shared_ptr<PrivateTempDir>, TempDirError> open(
      const std::filesystem::path& root);

  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // A new file "<prefix>-<random>" inside this process's folder, mode 0600.
  error::Result<TempFile, TempDirError> create_file(std::string_view prefix) const;

 private:
  explicit PrivateTempDir(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

// The root used when the caller names none: $PELK_TMP_DIR, else $XDG_RUNTIME_DIR/pelk-tmp,
// else $HOME/.cache/pelk/tmp.
std::filesystem::path default_root();

// The process-wide folder under default_root(), opened on first use.
error::Result<std::shared_ptr<PrivateTempDir>, TempDirError> process_temp_dir();

}  // namespace zoq_core::temp_dir
