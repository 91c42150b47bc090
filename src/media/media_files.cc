#include "media/media_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "media/byte_range.h"

namespace pelk_lib::media {
namespace {

MediaError errno_error(std::string_view action, int err) {
  const MediaErrorKind kind = err == ENOENT || err == ENOTDIR ? MediaErrorKind::NotFound : MediaErrorKind::Io;
  return MediaError(kind, std::string(action), zoq_core::error::make_cause(std::strerror(err)));
}

// Closes the descriptor on every path out of a read.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

MediaResult<int> open_for_read(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno_error("open", errno));
  return fd;
}

// Reads exactly `out.size()` bytes from `offset`.
MediaResult<void> pread_exact(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("read", errno));
    }
    if (n == 0) return media_fail(MediaErrorKind::UnexpectedEof, "failed to fill whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

MediaResult<std::uint64_t> regular_file_size(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_error("metadata", errno));
  if (!S_ISREG(st.st_mode)) return media_fail(MediaErrorKind::Io, "not a regular file");
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

MediaResult<Bytes> read_whole_file(const std::filesystem::path& path) {
  auto opened = open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(*opened);
  auto size = regular_file_size(fd.get());
  if (!size) return std::unexpected(size.error());
  Bytes out(static_cast<std::size_t>(*size));
  // The file may grow or shrink while read; serve what it holds now, up to the size seen.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("read", errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

MediaResult<Bytes> read_file_range(const std::filesystem::path& path, std::uint64_t first, std::uint64_t last) {
  if (last < first || last - first >= static_cast<std::uint64_t>(SIZE_MAX)) {
    return media_fail(MediaErrorKind::InvalidInput, "invalid range");
  }
  auto opened = open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(*opened);
  Bytes out(static_cast<std::size_t>(last - first + 1));
  if (auto ok = pread_exact(fd.get(), out.data(), out.size(), first); !ok) return std::unexpected(ok.error());
  return out;
}

MediaResult<std::optional<MediaResponse>> video_file_range_response(const HeaderList& request_headers,
                                                                    const std::filesystem::path& path,
                                                                    std::string_view mime) {
  const MediaRequest probe{.headers = request_headers};
  const auto range_header = probe.header("Range");
  if (!range_header) return std::optional<MediaResponse>();
  if (!is_visible_ascii_header(*range_header)) return media_fail(MediaErrorKind::InvalidInput, "invalid range header");

  // One descriptor for the size and the read, so both see the same file.
  auto opened = open_for_read(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(*opened);
  auto total = regular_file_size(fd.get());
  if (!total) return std::unexpected(total.error());
  const ByteRange range = parse_byte_range(*range_header, *total);
  if (range.outcome == ByteRange::Outcome::None) return std::optional<MediaResponse>();
  if (range.outcome == ByteRange::Outcome::Unsatisfiable) {
    return std::optional<MediaResponse>(video_range_not_satisfiable_response(*total));
  }
  if (range.last - range.first >= static_cast<std::uint64_t>(SIZE_MAX)) {
    return media_fail(MediaErrorKind::InvalidInput, "invalid range");
  }
  Bytes bytes(static_cast<std::size_t>(range.last - range.first + 1));
  if (auto ok = pread_exact(fd.get(), bytes.data(), bytes.size(), range.first); !ok) {
    return std::unexpected(ok.error());
  }
  return std::optional<MediaResponse>(video_partial_response(mime, *total, range.first, range.last, std::move(bytes)));
}

std::filesystem::path scheme_cache_tmp_path(const std::filesystem::path& target) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  std::filesystem::path tmp = target;
  tmp.replace_extension("pelk-cache." + std::to_string(::getpid()) + "." + std::to_string(nanos) + ".tmp");
  return tmp;
}

MediaResult<void> write_scheme_cache_file(const std::filesystem::path& target, const Bytes& bytes) {
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return media_fail(MediaErrorKind::Io, "create cache folder: " + ec.message());
  }
  const std::filesystem::path tmp = scheme_cache_tmp_path(target);
  const int raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (raw < 0) return std::unexpected(errno_error("create cache file", errno));
  {
    Fd fd(raw);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(errno_error("write cache file", err));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(errno_error("rename cache file", errno));
  return {};
}

}  // namespace pelk_lib::media
