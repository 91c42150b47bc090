// One look at the file's data version standing for a statement's whole preparation. Until the
// statement's transaction pins its snapshot (which looks again, and reloads what changed), the
// refreshes that catalog reads trigger on this thread do not ask the file again: each look
// costs a round of file locks, a large part of a point query.
#pragma once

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
  // Records a look (outside any scope it is forgotten).
  static void note_look(const Engine& engine);

 private:
  const Engine* previous_engine_;
  bool previous_looked_;
};

}  // namespace zoq_engine
