// The media schemes in a real web view (under the test run's X display): a page fetches a
// video by Range from the custom scheme and from the loopback server, and a top-level
// navigation to a media URI is refused.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "media/media_server.h"
#include "media/webkit_schemes.h"
#include "media_test_support.h"

namespace {

using pelk_lib::media::MediaContext;
using pelk_lib::media::MediaServer;

constexpr const char* kPageTemplate = R"HTML(<!doctype html><html><body><script>
const bytesOf = (buf) => Array.from(new Uint8Array(buf)).join(',');
async function run() {
  const parts = [];
  const r = await fetch('pelk-video://video/c1/clip.mp4?ar=16:9', {headers: {Range: 'bytes=2-5'}});
  parts.push('scheme=' + r.status + ' ' + r.headers.get('Content-Range') + ' ' + bytesOf(await r.arrayBuffer()));
  // A refusal carries no cross-origin headers, so the page sees a failed load, not bytes.
  parts.push(await fetch('pelk-video://video/.hidden/clip.mp4').then((x) => 'refused=' + x.status, () => 'refused=failed'));
  const loop = await fetch('@LOOPBACK@', {headers: {Range: 'bytes=0-3'}});
  parts.push('loopback=' + loop.status + ' ' + loop.headers.get('Content-Range') + ' ' + bytesOf(await loop.arrayBuffer()));
  return parts.join(';');
}
run().then((t) => window.webkit.messageHandlers.result.postMessage(t),
           (e) => window.webkit.messageHandlers.result.postMessage('error=' + e));
</script></body></html>)HTML";

struct PageState {
  std::string page;
  std::string result;
  bool done = false;
  bool navigation_finished = false;
  int navigation_status = 0;
};

void serve_page(WebKitURISchemeRequest* req, gpointer data) {
  const std::string& page = static_cast<PageState*>(data)->page;
  GInputStream* s = g_memory_input_stream_new_from_data(g_strdup(page.c_str()), static_cast<gssize>(page.size()), g_free);
  webkit_uri_scheme_request_finish(req, s, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(s);
}

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer data) {
  auto* state = static_cast<PageState*>(data);
  char* s = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  state->result = s;
  state->done = true;
  g_free(s);
}

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto* state = static_cast<PageState*>(data);
  if (ev != WEBKIT_LOAD_FINISHED || !g_str_has_prefix(webkit_web_view_get_uri(view), "pelk-video:")) return;
  WebKitWebResource* main = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
  state->navigation_status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : -1;
  state->navigation_finished = true;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  auto* state = static_cast<PageState*>(data);
  if (!g_str_has_prefix(uri, "pelk-video:")) return FALSE;
  state->navigation_status = -1;  // shown as something other than the refusal page
  state->navigation_finished = true;
  return FALSE;
}

// Runs the main loop until `flag` is set; the limit only keeps a broken web view from
// hanging the suite.
bool iterate_until(const bool& flag) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!flag && std::chrono::steady_clock::now() < limit) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return flag;
}

TEST(MediaWebView, FetchesVideoBytesFromTheSchemeAndTheLoopbackServer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  pelk_test::ScratchDir scratch;
  for (const char* var : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) setenv(var, scratch.path().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  const auto content = pelk_test::pattern_bytes(1000);
  pelk_test::write_file(scratch.path() / "data" / "videos" / "c1" / "clip.mp4", content);
  auto server = MediaServer::start(MediaContext{.data_dir = scratch.path() / "data"},
                                   pelk_lib::media::default_media_schemes());
  ASSERT_TRUE(server);

  PageState state;
  state.page = kPageTemplate;
  const std::string loopback = *(*server)->loopback_url("pelk-video://video/c1/clip.mp4");
  for (auto p = state.page.find("@LOOPBACK@"); p != std::string::npos; p = state.page.find("@LOOPBACK@")) state.page.replace(p, 10, loopback);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "pelk-test", serve_page, &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "pelk-test");
  pelk_lib::media::register_media_schemes(context, *server);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::result", G_CALLBACK(on_result), &state);
  webkit_user_content_manager_register_script_message_handler(ucm, "result");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &state);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "pelk-test://app/index.html");
  ASSERT_TRUE(iterate_until(state.done)) << "the page never reported";
  const std::string expected = "scheme=206 bytes 2-5/1000 " + std::to_string(content[2]) + "," +
                               std::to_string(content[3]) + "," + std::to_string(content[4]) + "," +
                               std::to_string(content[5]) + ";refused=failed;loopback=206 bytes 0-3/1000 " +
                               std::to_string(content[0]) + "," + std::to_string(content[1]) + "," +
                               std::to_string(content[2]) + "," + std::to_string(content[3]);
  EXPECT_EQ(state.result, expected);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "pelk-video://video/c1/clip.mp4");
  ASSERT_TRUE(iterate_until(state.navigation_finished)) << "the navigation never finished";
  EXPECT_EQ(state.navigation_status, 403);

  gtk_widget_destroy(window);
  g_object_unref(ucm);
  (*server)->stop();
  g_object_unref(context);
}

}  // namespace
