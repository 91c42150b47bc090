// How a media-scheme URI path becomes a stored file: the relative path
// "<conversationId>/<filename>" taken from the URI, its segment checks, and its resolution
// under a scheme's root folder, refusing anything that would leave that folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "media/media_error.h"

namespace pelk_lib::media {

// The relative path named by a URI path: a leading "/<word>" is removed when it forms a
// whole segment (followed by "/" or the end), then every leading "/". The host and query
// are never part of `uri_path`, and nothing is percent-decoded.
std::string scheme_relative_path(std::string_view uri_path, std::string_view word);

// Checks one caller-supplied path segment named by `label`: not empty, not starting with
// ".", without NUL, "/" or "\".
MediaResult<void> validate_segment(std::string_view segment, std::string_view label);

// Resolves "<conversationId>/<filename>" under `root`. Besides the segment checks, the
// result must stay inside `root` once symbolic links are followed; the returned path has
// its links resolved so that later opens cannot be redirected. `root_label` names the root
// in the error text ("videos root"). Touches no file other than reading links.
MediaResult<std::filesystem::path> resolve_for_scheme_root(const std::filesystem::path& root,
                                                          std::string_view relative,
                                                          std::string_view root_label);

}  // namespace pelk_lib::media
