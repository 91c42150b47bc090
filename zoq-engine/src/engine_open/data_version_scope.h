// One look at the file's data version standing for a statement's whole preparation. Until the
// statement's transaction pins its snapshot (which looks again, and reloads what changed), the
// refreshes that catalog reads trigger on this thread do not ask the file again: each look
// costs a round of file locks, a large part of a point query.
#pragma once

#include <cstdint>
#include <optional>

namespace zoq_engine {

class Engine;

class DataVersionScope {
 public:
  explicit DataVersionScope(const Engine& engine);
  ~DataVersionScope();
  DataVersionScope(const DataVersionScope&) = delete;
  DataVersionScope& operator=(const DataVersionScope&) = delete;

  // Whether the engine's data version was already looked at in the scope open on this thread.
  static bool looked(const Engine& engine);
  // The version that look read, when it read one, handed out once. The first transaction
  // beginning inside the scope takes it as its first look: equal to the version read after
  // pinning, it proves that no other commit came between the statement's start and its
  // snapshot. Later transactions of the scope (a multi-statement text) look afresh, since
  // the earlier ones' own commits moved the version.
  static std::optional<std::uint64_t> take_looked_version(const Engine& engine);
  // Records a look and the version it read (outside any scope it is forgotten).
  static void note_look(const Engine& engine, std::optional<std::uint64_t> version);

 private:
  const Engine* previous_engine_;
  bool previous_looked_;
  std::optional<std::uint64_t> previous_version_;
};

}  // namespace zoq_engine
