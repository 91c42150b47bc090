// A guard that sends the statements run on this thread down the general road only: every FROM
// source read whole, every WHERE evaluated above the joins, no value index consulted. Results
// never depend on it; it exists so that the specialised roads can be checked, and measured,
// against the plain one over the same data.
#pragma once

namespace zoq_engine::sql {

class GeneralRoadOnly {
 public:
  GeneralRoadOnly();
  ~GeneralRoadOnly();
  GeneralRoadOnly(const GeneralRoadOnly&) = delete;
  GeneralRoadOnly& operator=(const GeneralRoadOnly&) = delete;

 private:
  bool previous_;
};

}  // namespace zoq_engine::sql
