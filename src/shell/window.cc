#include "shell/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "zoq-core/log.h"

extern const unsigned char pelk_index_html[];
extern const std::size_t pelk_index_html_size;

namespace pelk_lib::shell {
namespace {

constexpr std::string_view kTarget = "pelk_lib::shell";

void serve_ui(WebKitURISchemeRequest* req, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(req);
  if (path && (std::strcmp(path, "/") == 0 || std::strcmp(path, "/index.html") == 0 || *path == 0)) {
    GInputStream* s = g_memory_input_stream_new_from_data(pelk_index_html, static_cast<gssize>(pelk_index_html_size),
                                                          nullptr);
    webkit_uri_scheme_request_finish(req, s, static_cast<gint64>(pelk_index_html_size), "text/html");
    g_object_unref(s);
    return;
  }
  GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(req, e);
  g_error_free(e);
}

struct LoadWatch {
  bool exit_after_load;
};

void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  zoq_core::log::info(kTarget, "[window] page loaded: {}", webkit_web_view_get_uri(view));
  if (static_cast<LoadWatch*>(data)->exit_after_load) gtk_main_quit();
}

}  // namespace

int run_window(int argc, char** argv, const RunOptions& options) {
  if (!gtk_init_check(&argc, &argv)) {
    zoq_core::log::error(kTarget, "[window] cannot open a display");
    return 1;
  }
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "pelk", serve_ui, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "pelk");

  GtkWidget* view = webkit_web_view_new();
  LoadWatch watch{options.exit_after_load};
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &watch);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
  gtk_window_set_title(GTK_WINDOW(win), "Pelk");
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "pelk://localhost/index.html");
  gtk_main();
  return 0;
}

}  // namespace pelk_lib::shell
