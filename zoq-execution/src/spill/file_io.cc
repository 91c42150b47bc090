#include "zoq-execution/spill/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "zoq-core/ids.h"

namespace zoq_execution::io {
namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

namespace {

std::string random_suffix() {
  static constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> raw{};
  zoq_core::ids::os_random_bytes(raw.data(), raw.size());
  std::string s;
  for (auto b : raw) s.push_back(kAlnum[b % kAlnum.size()]);
  return s;
}

IoValue<fs::path> private_folder() {
  auto dir = zoq_core::temp_dir::process_temp_dir();
  if (!dir) return std::unexpected(dir.error().message);
  return (*dir)->dir();
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

IoValue<TempFilePtr> create_temp_file(const std::optional<fs::path>& dir) {
  fs::path folder;
  if (dir) {
    folder = *dir;
  } else {
    auto f = private_folder();
    if (!f) return std::unexpected(f.error());
    folder = *f;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path p = folder / (".tmp" + random_suffix());
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_shared<zoq_core::temp_dir::TempFile>(fd, std::move(p));
    if (errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  return std::unexpected(std::string("too many temporary file name collisions"));
}

IoValue<std::unique_ptr<TempDirectory>> TempDirectory::create(std::string_view prefix) {
  auto folder = private_folder();
  if (!folder) return std::unexpected(folder.error());
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path p = *folder / (std::string(prefix) + random_suffix());
    if (::mkdir(p.c_str(), 0700) == 0) return std::unique_ptr<TempDirectory>(new TempDirectory(std::move(p)));
    if (errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  return std::unexpected(std::string("too many temporary directory name collisions"));
}

TempDirectory::~TempDirectory() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

IoValue<Fd> create_exclusive(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  return Fd(fd);
}

IoResult write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (w == 0) return std::unexpected(std::string("write returned zero bytes"));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

IoValue<std::size_t> read_up_to(int fd, void* data, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

IoValue<std::size_t> read_at(int fd, void* data, std::size_t n, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::unexpected("offset out of range");
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

IoValue<std::uint64_t> seek(int fd, std::int64_t offset, int whence) {
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return std::unexpected(errno_text(errno));
  return static_cast<std::uint64_t>(r);
}

IoValue<std::uint64_t> file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

IoResult truncate(int fd, std::uint64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return std::unexpected(errno_text(errno));
  return {};
}

IoResult BufferedWriter::write(const void* data, std::size_t n) {
  if (buf_.size() + n <= kBufferSize) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + n);
    return {};
  }
  if (auto r = flush(); !r) return r;
  if (n >= kBufferSize) return write_all(fd_, data, n);
  const auto* p = static_cast<const std::uint8_t*>(data);
  buf_.insert(buf_.end(), p, p + n);
  return {};
}

IoResult BufferedWriter::flush() {
  if (buf_.empty()) return {};
  auto r = write_all(fd_, buf_.data(), buf_.size());
  buf_.clear();
  return r;
}

BufferedReader::BufferedReader(BufferedReader&& o) noexcept
    : owned_(std::move(o.owned_)), fd_(o.fd_), buf_(std::move(o.buf_)), pos_(o.pos_), len_(o.len_),
      consumed_(o.consumed_) {
  o.fd_ = -1;
  o.pos_ = o.len_ = 0;
}

BufferedReader& BufferedReader::operator=(BufferedReader&& o) noexcept {
  if (this != &o) {
    owned_ = std::move(o.owned_);
    fd_ = o.fd_;
    buf_ = std::move(o.buf_);
    pos_ = o.pos_;
    len_ = o.len_;
    consumed_ = o.consumed_;
    o.fd_ = -1;
    o.pos_ = o.len_ = 0;
  }
  return *this;
}

IoValue<std::size_t> BufferedReader::read(void* data, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < n) {
    if (pos_ == len_) {
      if (n - got >= kBufferSize) {
        auto r = read_up_to(fd_, out + got, n - got);
        if (!r) return r;
        got += *r;
        break;
      }
      auto r = read_up_to(fd_, buf_.data(), kBufferSize);
      if (!r) return r;
      pos_ = 0;
      len_ = *r;
      if (len_ == 0) break;
    }
    const std::size_t take = std::min(n - got, len_ - pos_);
    std::memcpy(out + got, buf_.data() + pos_, take);
    pos_ += take;
    got += take;
  }
  consumed_ += got;
  return got;
}

IoResult BufferedReader::skip(std::uint64_t n) {
  const std::uint64_t buffered = len_ - pos_;
  if (n <= buffered) {
    pos_ += static_cast<std::size_t>(n);
  } else {
    // The descriptor stands at the end of the buffered bytes.
    const std::uint64_t beyond = n - buffered;
    if (beyond > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(std::string("skip distance out of range"));
    if (auto s = seek(fd_, static_cast<std::int64_t>(beyond), SEEK_CUR); !s) return std::unexpected(s.error());
    pos_ = len_ = 0;
  }
  consumed_ += n;
  return {};
}

IoValue<Fd> reopen_for_reading(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  return Fd(fd);
}

}  // namespace zoq_execution::io
