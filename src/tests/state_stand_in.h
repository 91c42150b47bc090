// A managed-state handle for tests of the call frame. AppState itself is built by later
// subsystems; the frame only takes the handle and passes it on, never looking inside.
#pragma once

#include <memory>

#include "state/app_state.h"

namespace pelk_test {

inline std::shared_ptr<pelk_lib::state::AppState> state_stand_in() {
  static int token = 0;
  // Aliasing an empty owner: a non-null handle that owns nothing.
  return std::shared_ptr<pelk_lib::state::AppState>(std::shared_ptr<void>(),
                                                    reinterpret_cast<pelk_lib::state::AppState*>(&token));
}

}  // namespace pelk_test
