#include "zoq-core/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "zoq-core/ids.h"

namespace zoq_core::temp_dir {
namespace fs = std::filesystem;

namespace {

TempDirError io_error(std::string_view what, const fs::path& p, int err) {
  return {TempDirErrorKind::Io, fmt::format("{} {}: {}", what, p.string(), std::strerror(err))};
}

// Creates `p` (and missing parents) and makes sure the last component is a real folder
// owned by us with no access for others.
error::Result<void, TempDirError> ensure_private_dir(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return error::fail(io_error("cannot create", p, errno));
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return error::fail(io_error("cannot inspect", p, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return error::fail(TempDirError{TempDirErrorKind::Insecure,
                                    fmt::format("temporary folder {} is not a folder owned by this user", p.string())});
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(p.c_str(), 0700) != 0) {
    return error::fail(io_error("cannot restrict", p, errno));
  }
  return {};
}

bool process_alive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the folders "<pid>-<token>" whose process no longer runs.
void sweep(const fs::path& root) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    const auto dash = name.find('-');
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (dash == std::string::npos || end != name.c_str() + dash) continue;
    if (process_alive(pid) && pid != ::getpid()) continue;
    fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

TempFile::TempFile(TempFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; o.path_.clear(); }

TempFile& TempFile::operator=(TempFile&& o) noexcept {
  if (this != &o) {
    remove();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
    o.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

error::Result<std::shared_ptr<PrivateTempDir>, TempDirError> PrivateTempDir::open(const fs::path& root) {
  if (auto r = ensure_private_dir(root); !r) return error::fail(r.error());
  sweep(root);
  const fs::path own = root / fmt::format("{}-{}", ::getpid(), ids::new_id());
  if (::mkdir(own.c_str(), 0700) != 0) return error::fail(io_error("cannot create", own, errno));
  return std::shared_ptr<PrivateTempDir>(new PrivateTempDir(own));
}

PrivateTempDir::~PrivateTempDir() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

error::Result<TempFile, TempDirError> PrivateTempDir::create_file(std::string_view prefix) const {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path p = dir_ / fmt::format("{}-{}", prefix, ids::new_id());
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, std::move(p));
    if (errno != EEXIST) return error::fail(io_error("cannot create", p, errno));
  }
  return error::fail(TempDirError{TempDirErrorKind::Io, "cannot create a unique temporary file"});
}

fs::path default_root() {
  if (const char* v = std::getenv("PELK_TMP_DIR"); v && *v) return fs::path(v);
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return fs::path(v) / "pelk-tmp";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".cache" / "pelk" / "tmp";
}

error::Result<std::shared_ptr<PrivateTempDir>, TempDirError> process_temp_dir() {
  static std::mutex mu;
  static std::shared_ptr<PrivateTempDir> dir;
  std::lock_guard lock(mu);
  if (!dir) {
    auto r = PrivateTempDir::open(default_root());
    if (!r) return r;
    dir = *r;
  }
  return dir;
}

}  // namespace zoq_core::temp_dir
