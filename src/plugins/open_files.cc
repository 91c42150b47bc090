#include "plugins/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "zoq-core/ids.h"
#include "zoq-core/utf8.h"

namespace pelk_lib::plugins {
namespace {

// Ids stay below 2^53 so that the page's numbers hold them exactly.
constexpr ResourceId kIdLimit = ResourceId{1} << 53;
constexpr std::size_t kLineChunk = 64 * 1024;

std::string unknown(ResourceId rid) { return fmt::format("unknown resource id: {}", rid); }

}  // namespace

struct OpenFiles::Entry {
  explicit Entry(int fd, bool lines) : fd(fd), lines(lines) {}
  ~Entry() {
    if (fd >= 0) ::close(fd);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  std::mutex mu;  // one operation at a time on the descriptor and the line buffer
  int fd;
  const bool lines;
  std::string pending;  // line readers: bytes read past the last line handed out
  bool at_end = false;
};

std::expected<ResourceId, std::string> OpenFiles::add(const std::filesystem::path& path, const std::string& shown,
                                                      bool lines) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(fmt::format("failed to open file at path: {} with error: {}", shown, std::strerror(errno)));
  auto entry = std::make_shared<Entry>(fd, lines);
  std::lock_guard lock(mu_);
  for (;;) {
    ResourceId rid = 0;
    zoq_core::ids::os_random_bytes(&rid, sizeof rid);
    rid %= kIdLimit;
    if (rid == 0 || entries_.contains(rid)) continue;
    entries_.emplace(rid, std::move(entry));
    return rid;
  }
}

std::expected<ResourceId, std::string> OpenFiles::open(const std::filesystem::path& path, const std::string& shown) {
  return add(path, shown, false);
}

std::expected<ResourceId, std::string> OpenFiles::open_lines(const std::filesystem::path& path,
                                                             const std::string& shown) {
  return add(path, shown, true);
}

std::expected<std::shared_ptr<OpenFiles::Entry>, std::string> OpenFiles::find(ResourceId rid, bool lines) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(rid);
  if (it == entries_.end() || it->second->lines != lines) return std::unexpected(unknown(rid));
  return it->second;
}

std::expected<ReadChunk, std::string> OpenFiles::read(ResourceId rid, std::uint64_t len) {
  auto entry = find(rid, false);
  if (!entry) return std::unexpected(std::move(entry.error()));
  std::lock_guard lock((*entry)->mu);
  ReadChunk chunk;
  chunk.bytes.resize(static_cast<std::size_t>(std::min(len, kMaxRead)));
  ssize_t n;
  do {
    n = ::read((*entry)->fd, chunk.bytes.data(), chunk.bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(fmt::format("failed to read file: {}", std::strerror(errno)));
  chunk.bytes.resize(static_cast<std::size_t>(n));
  return chunk;
}

std::expected<std::uint64_t, std::string> OpenFiles::seek(ResourceId rid, std::int64_t offset, SeekFrom whence) {
  auto entry = find(rid, false);
  if (!entry) return std::unexpected(std::move(entry.error()));
  std::lock_guard lock((*entry)->mu);
  const int how = whence == SeekFrom::Start ? SEEK_SET : whence == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek((*entry)->fd, static_cast<off_t>(offset), how);
  if (pos < 0) return std::unexpected(fmt::format("failed to seek file: {}", std::strerror(errno)));
  return static_cast<std::uint64_t>(pos);
}

std::expected<struct stat, std::string> OpenFiles::fstat(ResourceId rid) {
  auto entry = find(rid, false);
  if (!entry) return std::unexpected(std::move(entry.error()));
  std::lock_guard lock((*entry)->mu);
  struct stat st{};
  if (::fstat((*entry)->fd, &st) != 0) return std::unexpected(fmt::format("failed to fstat file: {}", std::strerror(errno)));
  return st;
}

std::expected<NextLine, std::string> OpenFiles::next_line(ResourceId rid) {
  auto found = find(rid, true);
  if (!found) return std::unexpected(std::move(found.error()));
  Entry& e = **found;
  std::lock_guard lock(e.mu);
  std::size_t scanned = 0;
  for (;;) {
    const auto nl = e.pending.find('\n', scanned);
    if (nl != std::string::npos || (e.at_end && !e.pending.empty())) {
      const std::size_t end = nl == std::string::npos ? e.pending.size() : nl;
      std::string line = e.pending.substr(0, end);
      e.pending.erase(0, nl == std::string::npos ? end : end + 1);
      if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
      if (!zoq_core::utf8::valid(line)) return std::unexpected(std::string("failed to read line: stream did not contain valid UTF-8"));
      return NextLine{false, std::move(line)};
    }
    if (e.at_end) return NextLine{true, {}};
    scanned = e.pending.size();
    char buf[kLineChunk];
    ssize_t n;
    do {
      n = ::read(e.fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(fmt::format("failed to read line: {}", std::strerror(errno)));
    if (n == 0) {
      // The reader stays known until it is closed, but its file is let go at once.
      e.at_end = true;
      ::close(e.fd);
      e.fd = -1;
      continue;
    }
    e.pending.append(buf, static_cast<std::size_t>(n));
  }
}

std::expected<void, std::string> OpenFiles::close(ResourceId rid) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(rid);
    if (it == entries_.end()) return std::unexpected(unknown(rid));
    entry = std::move(it->second);
    entries_.erase(it);
  }
  return {};  // the descriptor closes with the last operation still holding the entry
}

void OpenFiles::close_all() {
  std::unordered_map<ResourceId, std::shared_ptr<Entry>> entries;
  {
    std::lock_guard lock(mu_);
    entries.swap(entries_);
  }
}

OpenFiles& open_files() {
  static OpenFiles* files = new OpenFiles();  // outlives every pool thread still using it
  return *files;
}

}  // namespace pelk_lib::plugins
