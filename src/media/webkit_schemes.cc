#include "media/webkit_schemes.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "media/media_response.h"

namespace pelk_lib::media {
namespace {

struct SchemeRegistration {
  std::shared_ptr<MediaServer> server;
  std::string scheme;
};

struct PendingFinish {
  WebKitURISchemeRequest* request;  // one reference held until finished
  MediaResponse response;
};

std::string query_of(const char* uri) {
  if (!uri) return {};
  std::string_view u(uri);
  const auto q = u.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = u.substr(q + 1);
  return std::string(rest.substr(0, rest.find('#')));
}

MediaRequest request_from(WebKitURISchemeRequest* req) {
  MediaRequest out;
  if (const char* method = webkit_uri_scheme_request_get_http_method(req)) out.method = method;
  if (const char* uri = webkit_uri_scheme_request_get_uri(req)) out.uri = uri;
  if (const char* path = webkit_uri_scheme_request_get_path(req)) out.path = path;
  out.query = query_of(webkit_uri_scheme_request_get_uri(req));
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<HeaderList*>(data)->emplace_back(name, value);
        },
        &out.headers);
  }
  return out;
}

// A main-frame navigation to a media URI: the view is loading that very URI.
bool is_top_level_navigation(WebKitURISchemeRequest* req) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  if (!view || !uri) return false;
  const char* view_uri = webkit_web_view_get_uri(view);
  return view_uri && std::strcmp(view_uri, uri) == 0;
}

gboolean finish_on_main(gpointer data) {
  auto* pending = static_cast<PendingFinish*>(data);
  MediaResponse& r = pending->response;
  const gsize size = r.body.size();
  GBytes* bytes = g_bytes_new(r.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status),
                                        std::string(reason_phrase(r.status)).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(pending->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(pending->request);
  delete pending;
  return G_SOURCE_REMOVE;
}

void finish_later(WebKitURISchemeRequest* req, MediaResponse response) {
  // WebKit objects belong to the main thread: queue the finish on the default main context.
  g_main_context_invoke(nullptr, finish_on_main, new PendingFinish{req, std::move(response)});
}

void handle_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  auto* reg = static_cast<SchemeRegistration*>(data);
  g_object_ref(req);
  if (is_top_level_navigation(req)) {
    // Typed as text so that the view shows the refusal instead of offering a download.
    MediaResponse refusal = plain_status_response(403, "forbidden");
    refusal.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    refusal.headers.emplace_back("X-Content-Type-Options", "nosniff");
    finish_later(req, std::move(refusal));
    return;
  }
  reg->server->spawn(reg->scheme, request_from(req),
                     [req](MediaResponse response) { finish_later(req, std::move(response)); });
}

}  // namespace

void register_media_schemes(WebKitWebContext* context, std::shared_ptr<MediaServer> server) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& spec : server->schemes()) {
    auto* reg = new SchemeRegistration{server, spec.name};
    webkit_web_context_register_uri_scheme(context, spec.name.c_str(), handle_scheme_request, reg,
                                           [](gpointer p) { delete static_cast<SchemeRegistration*>(p); });
    webkit_security_manager_register_uri_scheme_as_secure(security, spec.name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec.name.c_str());
  }
}

}  // namespace pelk_lib::media
