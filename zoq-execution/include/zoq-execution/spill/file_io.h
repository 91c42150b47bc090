// File primitives of the spill structures: named temporary files and directories inside the
// process's private temporary folder, whole writes and reads, and the 8192-byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/temp_dir.h"

namespace zoq_execution::io {

using IoResult = std::expected<void, std::string>;
template <class T>
using IoValue = std::expected<T, std::string>;

inline constexpr std::size_t kBufferSize = 8192;

std::string errno_text(int err);

// A named temporary file; every owner holds it shared and the last one deletes it.
using TempFilePtr = std::shared_ptr<zoq_core::temp_dir::TempFile>;

// ".tmp" followed by six random alphanumeric characters, created exclusively with mode 0600 in
// `dir`, or in the process's private temporary folder when none is given.
IoValue<TempFilePtr> create_temp_file(const std::optional<std::filesystem::path>& dir = std::nullopt);

// A private (0700) directory "<prefix><six random characters>" in the process's temporary
// folder, removed with its content on destruction.
class TempDirectory {
 public:
  static IoValue<std::unique_ptr<TempDirectory>> create(std::string_view prefix);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDirectory(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

// An owned descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Creates `path` exclusively for reading and writing (mode 0600).
IoValue<Fd> create_exclusive(const std::filesystem::path& path);

IoResult write_all(int fd, const void* data, std::size_t n);
// Reads until n bytes or the end of the file; the count read.
IoValue<std::size_t> read_up_to(int fd, void* data, std::size_t n);
// Reads until n bytes or the end of the file from `offset`, leaving the descriptor's position
// where it was; the count read.
IoValue<std::size_t> read_at(int fd, void* data, std::size_t n, std::uint64_t offset);
IoValue<std::uint64_t> seek(int fd, std::int64_t offset, int whence);
IoValue<std::uint64_t> file_size(int fd);
IoResult truncate(int fd, std::uint64_t length);

// Collects small writes into one 8192-byte buffer; larger items are written through.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(kBufferSize); }
  IoResult write(const void* data, std::size_t n);
  IoResult flush();

 private:
  int fd_;
  std::vector<std::uint8_t> buf_;
};

// Reads a file through an 8192-byte buffer, from the descriptor's position when the reader was
// made. It owns its descriptor, or borrows one that its owner keeps open (and must not move)
// while the reader lives.
class BufferedReader {
 public:
  explicit BufferedReader(Fd fd) : owned_(std::move(fd)), fd_(owned_.get()) { buf_.resize(kBufferSize); }
  static BufferedReader borrowing(int fd) { return BufferedReader(fd); }

  BufferedReader(BufferedReader&& o) noexcept;
  BufferedReader& operator=(BufferedReader&& o) noexcept;

  // Reads until n bytes or the end of the file; the count read.
  IoValue<std::size_t> read(void* data, std::size_t n);
  // Passes over n bytes: inside the buffer when they are there, otherwise one seek beyond it.
  // Skipping past the end of the file is not an error; the next read then finds the end.
  IoResult skip(std::uint64_t n);
  // Bytes read or skipped since the reader was made.
  std::uint64_t consumed() const { return consumed_; }

 private:
  explicit BufferedReader(int borrowed) : fd_(borrowed) { buf_.resize(kBufferSize); }

  Fd owned_;
  int fd_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t consumed_ = 0;
};

// A fresh read-only descriptor on an existing file, positioned at its start.
IoValue<Fd> reopen_for_reading(const std::filesystem::path& path);

}  // namespace zoq_execution::io
