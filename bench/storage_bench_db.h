// A catalogued database file in the process's private temporary folder for one benchmark run,
// removed with its journal files when the run ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zoq-core/temp_dir.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/managed_connection.h"

namespace pelk_bench {

struct BenchDb {
  std::filesystem::path path;
  std::optional<zoq_storage::sqlite::connection::ManagedConnection> db;

  // Encrypted with `key` when one is given.
  explicit BenchDb(const std::string& name, std::optional<std::string> key = std::nullopt) {
    using zoq_storage::sqlite::connection::ManagedConnection;
    auto dir = zoq_core::temp_dir::process_temp_dir();
    path = (*dir)->dir() / (name + ".db");
    std::filesystem::remove(path);
    db.emplace(key ? *ManagedConnection::open_encrypted(path, *key) : *ManagedConnection::open(path));
    (void)zoq_storage::sqlite::catalog::Catalog::open(*db);
  }
  ~BenchDb() {
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  }
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;
};

}  // namespace pelk_bench
