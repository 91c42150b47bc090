#include "plugins/fs_plugin.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "ipc/json_quote.h"
#include <optional>

namespace pelk_lib::plugins {
namespace {

// The commands that name a path; the others name a handle the page opened before.
constexpr std::array<std::string_view, 7> kPathCommands = {"exists",         "stat", "lstat",
                                                           "read_file",      "read_text_file",
                                                           "open",           "read_text_file_lines"};
constexpr std::array<std::string_view, 4> kHandleCommands = {"read", "seek", "fstat", "read_text_file_lines_next"};
constexpr std::string_view kFsPrefix = "plugin:fs|";
constexpr std::string_view kResourceClose = "plugin:resources|close";

ipc::FrameError forbidden(std::string_view path) { return ipc::FrameError{fmt::format("forbidden path: {}", path)}; }

std::int64_t millis(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + static_cast<std::int64_t>(t.tv_nsec) / 1'000'000;
}

std::string file_info_json(const struct stat& st) {
  const auto type = st.st_mode & S_IFMT;
  return fmt::format(
      R"({{"isFile":{},"isDirectory":{},"isSymlink":{},"size":{},"mtime":{},"atime":{},"birthtime":null,)"
      R"("readonly":{},"fileAttributes":null,"dev":{},"ino":{},"mode":{},"nlink":{},"uid":{},"gid":{},"rdev":{},)"
      R"("blksize":{},"blocks":{}}})",
      type == S_IFREG, type == S_IFDIR, type == S_IFLNK, st.st_size, millis(st.st_mtim), millis(st.st_atim),
      (st.st_mode & 0222) == 0, st.st_dev, st.st_ino, st.st_mode, st.st_nlink, st.st_uid, st.st_gid, st.st_rdev,
      st.st_blksize, st.st_blocks);
}

std::expected<std::string, ipc::FrameError> read_all(const std::filesystem::path& p, std::string_view shown) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected(ipc::FrameError{fmt::format("failed to open file at path: {} with error: {}", shown,
                                                               std::strerror(errno))});
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::unexpected(ipc::FrameError{fmt::format("failed to read file at path: {}", shown)});
  return bytes;
}

// Bytes as the page receives them: an array of numbers.
void append_bytes(std::string& out, const unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (out.size() > 1) out += ',';
    out += std::to_string(data[i]);
  }
}

// The options of open: the file opens for reading only, so options that would write,
// create or truncate it are refused rather than quietly applied.
std::optional<ipc::FrameError> refuse_writing(const zoq_core::json::Content* options, std::string_view path) {
  if (!options || options->kind() != zoq_core::json::Content::Kind::Object) return std::nullopt;
  for (const char* key : {"write", "append", "truncate", "create", "createNew"}) {
    const auto* v = options->find(key);
    if (v && v->kind() == zoq_core::json::Content::Kind::Bool && v->as_bool())
      return ipc::FrameError{fmt::format("files open for reading only: {}", path)};
  }
  return std::nullopt;
}

// read, seek, fstat, read_text_file_lines_next and closing: the handle's own operations.
ipc::Outcome handle_command(const ipc::Call& call, std::string_view name, OpenFiles& files) {
  const auto failed = [](std::string text) -> ipc::Outcome { return ipc::FrameError{std::move(text)}; };
  if (name == "seek") {
    static constexpr std::array<ipc::ArgSpec, 3> kArgs = {ipc::unsigned_int("rid"), ipc::any_json("offset"),
                                                          ipc::unsigned_int("whence")};
    auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kArgs);
    if (!args) return std::move(args.error());
    auto offset = zoq_core::json::from_content<std::int64_t>(*args->json("offset"));
    if (!offset) return ipc::argument_failure(call.command, "offset", offset.error().display());
    const std::uint64_t whence = *args->unsigned_int("whence");
    if (whence > 2)
      return ipc::argument_failure(call.command, "whence",
                                   fmt::format("invalid value: integer `{}`, expected 0, 1 or 2", whence));
    auto pos = files.seek(*args->unsigned_int("rid"), *offset, static_cast<SeekFrom>(whence));
    if (!pos) return failed(std::move(pos.error()));
    return ipc::Success{std::to_string(*pos)};
  }
  if (name == "read") {
    static constexpr std::array<ipc::ArgSpec, 2> kArgs = {ipc::unsigned_int("rid"), ipc::unsigned_int("len")};
    auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kArgs);
    if (!args) return std::move(args.error());
    auto chunk = files.read(*args->unsigned_int("rid"), *args->unsigned_int("len"));
    if (!chunk) return failed(std::move(chunk.error()));
    // The bytes read, then their count as 8 bytes, most significant first.
    std::string out = "[";
    append_bytes(out, chunk->bytes.data(), chunk->bytes.size());
    std::uint64_t n = chunk->bytes.size();
    unsigned char count[8];
    for (int i = 7; i >= 0; --i, n >>= 8) count[i] = static_cast<unsigned char>(n & 0xFF);
    append_bytes(out, count, sizeof count);
    return ipc::Success{out + "]"};
  }
  static constexpr std::array<ipc::ArgSpec, 1> kRid = {ipc::unsigned_int("rid")};
  auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kRid);
  if (!args) return std::move(args.error());
  const ResourceId rid = *args->unsigned_int("rid");
  if (name == "fstat") {
    auto st = files.fstat(rid);
    if (!st) return failed(std::move(st.error()));
    return ipc::Success{file_info_json(*st)};
  }
  if (name == "read_text_file_lines_next") {
    // The line's bytes followed by one byte: 1 once the file has ended (then without a
    // line), 0 otherwise.
    auto line = files.next_line(rid);
    if (!line) return failed(std::move(line.error()));
    std::string out = "[";
    append_bytes(out, reinterpret_cast<const unsigned char*>(line->text.data()), line->text.size());
    const unsigned char done = line->done ? 1 : 0;
    append_bytes(out, &done, 1);
    return ipc::Success{out + "]"};
  }
  auto closed = files.close(rid);
  if (!closed) return failed(std::move(closed.error()));
  return ipc::Success{"null"};
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

bool is_fs_command(std::string_view full_name) {
  if (full_name == kResourceClose) return true;
  if (!full_name.starts_with(kFsPrefix)) return false;
  const auto name = full_name.substr(kFsPrefix.size());
  for (auto c : kPathCommands)
    if (c == name) return true;
  for (auto c : kHandleCommands)
    if (c == name) return true;
  return false;
}

ipc::Outcome fs_command(const ipc::Call& call, const state::ChosenPaths& scope) {
  return fs_command(call, scope, open_files());
}

ipc::Outcome fs_command(const ipc::Call& call, const state::ChosenPaths& scope, OpenFiles& files) {
  if (call.command == kResourceClose) return handle_command(call, "close", files);
  const std::string_view name = std::string_view(call.command).substr(kFsPrefix.size());
  for (auto c : kHandleCommands)
    if (c == name) return handle_command(call, name, files);
  static constexpr std::array<ipc::ArgSpec, 2> kArgs = {ipc::text("path"), ipc::any_json("options", ipc::kOptional)};
  auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kArgs);
  if (!args) return std::move(args.error());
  const std::string& path = *args->text("path");
  // Paths relative to a base directory would reach the program's own folders, which the
  // scope never holds.
  if (const auto* options = args->json("options"); options && options->kind() == zoq_core::json::Content::Kind::Object) {
    if (const auto* base = options->find("baseDir"); base && !base->is_null()) return forbidden(path);
  }
  const auto canonical = state::canonical_user_path(path);
  if (!canonical || !scope.covers(*canonical)) return forbidden(path);
  if (name == "lstat") {
    // lstat describes the link itself, so the link's own place must be in the scope too.
    const std::filesystem::path p(path);
    const auto parent = state::canonical_user_path(p.parent_path().native());
    if (!parent || !p.has_filename() || !scope.covers(*parent / p.filename())) return forbidden(path);
  }

  if (name == "exists") {
    std::error_code ec;
    return ipc::Success{std::filesystem::exists(*canonical, ec) ? "true" : "false"};
  }
  if (name == "stat" || name == "lstat") {
    struct stat st{};
    const int rc = name == "stat" ? ::stat(canonical->c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return ipc::FrameError{fmt::format("failed to {} path: {} with error: {}", name, path, std::strerror(errno))};
    return ipc::Success{file_info_json(st)};
  }
  if (name == "open") {
    if (auto refused = refuse_writing(args->json("options"), path)) return std::move(*refused);
    auto rid = files.open(*canonical, path);
    if (!rid) return ipc::FrameError{std::move(rid.error())};
    return ipc::Success{std::to_string(*rid)};
  }
  if (name == "read_text_file_lines") {
    auto rid = files.open_lines(*canonical, path);
    if (!rid) return ipc::FrameError{std::move(rid.error())};
    return ipc::Success{std::to_string(*rid)};
  }
  auto bytes = read_all(*canonical, path);
  if (!bytes) return std::move(bytes.error());
  if (name == "read_text_file") {
    if (!valid_utf8(*bytes)) return ipc::FrameError{fmt::format("failed to read file as text at path: {}", path)};
    return ipc::Success{ipc::json_quote(*bytes)};
  }
  std::string out = "[";
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>((*bytes)[i]));
  }
  out += ']';
  return ipc::Success{std::move(out)};
}

}  // namespace pelk_lib::plugins
