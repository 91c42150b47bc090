#include "shell/media_schemes.h"

namespace pelk_lib::shell {

// The scheme handlers arrive with the media server; until then the web view knows none
// of these schemes and every request to them fails in the web view.
void register_media_schemes(WebKitWebContext*) {}

}  // namespace pelk_lib::shell
