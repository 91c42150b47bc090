// Where the shell registers the program's media URI schemes (images, thumbnails, videos,
// note assets, documents) with the web view's context, before the first page loads.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace pelk_lib::shell {

// Registers the media schemes in their fixed order: pelk-image, pelk-thumb, pelk-video,
// pelk-note-image, pelk-note-video, pelk-note-file, pelk-doc.
void register_media_schemes(WebKitWebContext* context);

}  // namespace pelk_lib::shell
