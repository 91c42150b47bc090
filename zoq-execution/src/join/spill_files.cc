#include "zoq-execution/join/spill_files.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "zoq-execution/distinct.h"

namespace zoq_execution::join {

using physical::exec_fail;

namespace {

std::unexpected<physical::ExecError> spill_error(std::string_view action, const std::string& cause) {
  return exec_fail(fmt::format("join spill {}: {}", action, cause));
}

void put_le(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

ExecResult<std::optional<std::uint64_t>> read_u64(io::BufferedReader& file, std::string_view action) {
  std::uint8_t b[8];
  auto first = file.read(b, 1);
  if (!first) return spill_error(action, first.error());
  if (*first == 0) return std::nullopt;
  if (*first != 1) return exec_fail(fmt::format("invalid join spill read count: requested 1 byte, received {}", *first));
  auto rest = file.read(b + 1, 7);
  if (!rest) return spill_error(action, rest.error());
  if (*rest != 7) return exec_fail(fmt::format("truncated join spill record while attempting to {}", action));
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

ExecResult<std::unique_ptr<DiskHashIndex>> DiskHashIndex::create() {
  auto dir = io::TempDirectory::create("zoq-hash-join-");
  if (!dir) return spill_error("create hash directory", dir.error());
  return std::unique_ptr<DiskHashIndex>(new DiskHashIndex(std::move(*dir)));
}

ExecStatus DiskHashIndex::insert(std::string_view key, std::uint64_t position) {
  const unsigned bucket = distinct::bucket_of(key);
  if (!buckets_.contains(bucket)) {
    auto fd = io::create_exclusive(directory_->path() / fmt::format("bucket-{:02x}", bucket));
    if (!fd) return spill_error("create hash bucket", fd.error());
    buckets_.emplace(bucket, std::move(*fd));
  }
  auto it = buckets_.find(bucket);
  if (it == buckets_.end()) return exec_fail("join hash bucket registration failed");
  const int fd = it->second.get();
  auto end = io::seek(fd, 0, SEEK_END);
  if (!end) return spill_error("seek hash bucket", end.error());

  // One write per record: the whole record lands or the rollback below removes what did.
  std::vector<std::uint8_t> record(16 + key.size());
  put_le(record.data(), key.size());
  std::memcpy(record.data() + 8, key.data(), key.size());
  put_le(record.data() + 8 + key.size(), position);
  if (auto w = io::write_all(fd, record.data(), record.size()); !w) {
    if (auto rb = io::truncate(fd, *end); !rb)
      return exec_fail(fmt::format("join spill append hash bucket: {}; rollback failed: {}", w.error(), rb.error()));
    return spill_error("append hash bucket", w.error());
  }
  return {};
}

ExecResult<bool> DiskHashIndex::for_each_match(std::string_view key,
                                               const std::function<ExecStatus(std::uint64_t)>& callback) {
  auto it = buckets_.find(distinct::bucket_of(key));
  if (it == buckets_.end()) return false;
  const int fd = it->second.get();
  if (auto s = io::seek(fd, 0, SEEK_SET); !s) return spill_error("rewind hash bucket", s.error());
  auto file_len = io::file_size(fd);
  if (!file_len) return spill_error("inspect hash bucket", file_len.error());
  const std::uint64_t F = *file_len;
  // The bucket is read front to back through one buffer; the reader's count is the file offset
  // because reading starts at offset 0.
  auto file = io::BufferedReader::borrowing(fd);
  bool any = false;
  std::array<char, io::kBufferSize> chunk;
  for (;;) {
    auto n = read_u64(file, "read hash key length");
    if (!n) return std::unexpected(n.error());
    if (!*n) break;
    const std::uint64_t klen = **n;
    const std::uint64_t o = file.consumed();
    std::uint64_t key_end = 0, record_end = 0;
    if (__builtin_add_overflow(o, klen, &key_end)) return exec_fail("join hash key offset overflow");
    if (__builtin_add_overflow(key_end, 8, &record_end)) return exec_fail("join hash record offset overflow");
    if (record_end > F) return exec_fail(fmt::format("join hash key length {} exceeds remaining bucket record bytes", klen));

    bool equal = false;
    if (klen == key.size()) {
      equal = true;
      std::uint64_t done = 0;
      while (done < klen) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), klen - done));
        auto got = file.read(chunk.data(), want);
        if (!got) return spill_error("read hash key", got.error());
        if (*got != want) return spill_error("read hash key", "unexpected end of file");
        if (equal && std::memcmp(chunk.data(), key.data() + done, want) != 0) equal = false;
        done += want;
      }
    } else if (auto s = file.skip(klen); !s) {
      return spill_error("skip non-matching hash key", s.error());
    }
    auto position = read_u64(file, "read hash row index");
    if (!position) return std::unexpected(position.error());
    if (!*position) return exec_fail("truncated join hash row index");
    if (equal) {
      any = true;
      if (auto r = callback(**position); !r) return std::unexpected(r.error());
    }
  }
  return any;
}

ExecResult<MatchFlags> MatchFlags::create(std::uint64_t len) {
  auto file = io::create_temp_file();
  if (!file) return spill_error("create match flags", file.error());
  if (auto t = io::truncate((*file)->fd(), len); !t) return spill_error("size match flags", t.error());
  return MatchFlags(len, std::move(*file));
}

ExecStatus MatchFlags::seek_to(std::uint64_t i) {
  if (i >= len_) return exec_fail(fmt::format("join match flag {} is outside 0..{}", i, len_));
  if (auto s = io::seek(file_->fd(), static_cast<std::int64_t>(i), SEEK_SET); !s)
    return spill_error("seek match flags", s.error());
  return {};
}

ExecStatus MatchFlags::mark(std::uint64_t i) {
  if (auto s = seek_to(i); !s) return s;
  const std::uint8_t one = 1;
  if (auto w = io::write_all(file_->fd(), &one, 1); !w) return spill_error("write match flag", w.error());
  return {};
}

ExecResult<bool> MatchFlags::is_marked(std::uint64_t i) {
  if (auto s = seek_to(i); !s) return std::unexpected(s.error());
  std::uint8_t b = 0;
  auto got = io::read_up_to(file_->fd(), &b, 1);
  if (!got) return spill_error("read match flag", got.error());
  if (*got != 1) return spill_error("read match flag", "unexpected end of file");
  return b != 0;
}

}  // namespace zoq_execution::join
