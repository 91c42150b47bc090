// The files the page has opened through the file-system plugin, by resource id: plain
// read handles (read, seek, fstat) and line readers of text files. Files are opened only
// for reading, and only after the caller has checked the path against the scope. Ids are
// random, so an id from an earlier run (or a guessed one) names nothing; every file is
// closed when the process ends.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace pelk_lib::plugins {

using ResourceId = std::uint64_t;

enum class SeekFrom : std::uint8_t { Start = 0, Current = 1, End = 2 };

// One read: the bytes read, fewer than asked at the end of the file (none there).
struct ReadChunk {
  std::vector<unsigned char> bytes;
};

// The next line of a line reader, without its line end; nothing once the file has ended.
struct NextLine {
  bool done = false;
  std::string text;
};

class OpenFiles {
 public:
  OpenFiles() = default;
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  ~OpenFiles() { close_all(); }

  // Opens the file for reading; `shown` is the path as the page named it, for messages.
  std::expected<ResourceId, std::string> open(const std::filesystem::path& path, const std::string& shown);
  // Opens a reader of the file's lines.
  std::expected<ResourceId, std::string> open_lines(const std::filesystem::path& path, const std::string& shown);

  // Reads up to `len` bytes at the handle's position (at most kMaxRead in one call).
  std::expected<ReadChunk, std::string> read(ResourceId rid, std::uint64_t len);
  // Moves the position; answers the new position from the start.
  std::expected<std::uint64_t, std::string> seek(ResourceId rid, std::int64_t offset, SeekFrom whence);
  std::expected<struct stat, std::string> fstat(ResourceId rid);
  // The next line; a line that is not UTF-8 is an error.
  std::expected<NextLine, std::string> next_line(ResourceId rid);

  // Closes a handle or line reader; its id names nothing afterwards.
  std::expected<void, std::string> close(ResourceId rid);
  void close_all();

  // A single read allocates at most this much, whatever the page asks for.
  static constexpr std::uint64_t kMaxRead = 8u << 20;

 private:
  struct Entry;
  std::expected<ResourceId, std::string> add(const std::filesystem::path& path, const std::string& shown, bool lines);
  std::expected<std::shared_ptr<Entry>, std::string> find(ResourceId rid, bool lines) const;

  mutable std::mutex mu_;
  std::unordered_map<ResourceId, std::shared_ptr<Entry>> entries_;
};

// The table of this process.
OpenFiles& open_files();

}  // namespace pelk_lib::plugins
