#include "shell/application.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "ipc/json_quote.h"
#include "plugins/dialog_plugin.h"
#include "plugins/fs_plugin.h"
#include "plugins/open_files.h"
#include "plugins/window_state.h"
#include "shell/bridge_scripts.h"
#include "state/user_path_grant.h"
#include "shell/context_menu_filter.h"
#include "media/media_server.h"
#include "shell/media_schemes.h"
#include "shell/shutdown.h"
#include "zoq-core/hash.h"
#include "zoq-core/log.h"

namespace pelk_lib::shell {
namespace {

constexpr std::string_view kTarget = "pelk_lib::shell";

constexpr std::array<std::string_view, 7> kMediaSchemes = {"pelk-image", "pelk-thumb", "pelk-video", "pelk-note-image",
                                                           "pelk-note-video", "pelk-note-file", "pelk-doc"};

// Runs `fn` on the main loop (at once when called there).
void run_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class Shell final : public ipc::AppHandle {
 public:
  Shell(context::AppContext ctx, std::filesystem::path data_dir, RunOptions options)
      : ctx_(std::move(ctx)),
        data_dir_(std::move(data_dir)),
        options_(std::move(options)),
        dispatcher_([this](std::function<void()> task) { boost::asio::post(pool_, std::move(task)); }) {
    ipc::register_commands(dispatcher_);
    state::UserPathGrant::install_process_data_dir(data_dir_);
  }

  int run(const std::string& app_id) {
    app_ = gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<Shell*>(self)->on_startup();
                     }), this);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<Shell*>(self)->on_activate();
                     }), this);
    for (int sig : {SIGTERM, SIGINT}) {
      g_unix_signal_add(sig, +[](gpointer self) -> gboolean {
        static_cast<Shell*>(self)->request_exit(0);
        return G_SOURCE_CONTINUE;
      }, this);
    }
    char* argv0[] = {const_cast<char*>("pelk"), nullptr};
    const int status = g_application_run(G_APPLICATION(app_), 1, argv0);
    on_exit_event();
    plugins::open_files().close_all();
    if (restart_requested_ && status == 0) restart_process();
    return status != 0 ? status : exit_code_;
  }

  // --- AppHandle ---------------------------------------------------------------------
  void emit(std::string_view name, std::string payload_json) override {
    const std::string detail = "{\"event\":" + ipc::json_quote(name) + ",\"payload\":" + payload_json + "}";
    const std::string script =
        "document.dispatchEvent(new CustomEvent('pelk-event', {detail: " + ipc::json_quote(detail) + "}));";
    run_on_main([this, script] {
      if (!view_) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kIpcWorld, nullptr, nullptr, nullptr, nullptr);
    });
  }

  // The restart request: the exit path with its cleanup, after which run() starts the
  // program again instead of returning.
  void request_restart() override {
    run_on_main([this] {
      // Once an exit is under way it is not turned into a restart.
      if (cleanup_.load() != ExitCleanup::kIdle) return;
      restart_requested_ = true;
      request_exit(0);
    });
  }

  // The exit request: held back while the cleanup runs on a thread of its own, then let
  // through once the cleanup has finished. Repeated requests meanwhile are swallowed.
  void request_exit(int code) override {
    run_on_main([this, code] {
      switch (cleanup_.load()) {
        case ExitCleanup::kIdle:
          if (!cleanup_.try_begin()) return request_exit(code);
          exit_code_ = code;
          save_window_state(plugins::kStateAll);
          std::thread([this] {
            shutdown_before_process_exit(steps_.snapshot(), kShutdownStepLimit);
            run_on_main([this] {
              cleanup_.finish();
              g_application_quit(G_APPLICATION(app_));
            });
          }).detach();
          return;
        case ExitCleanup::kRunning:
          return;
        default:
          g_application_quit(G_APPLICATION(app_));
      }
    });
  }

 private:
  // The event loop is ending: run the cleanup here unless an exit request already did.
  void on_exit_event() {
    while (true) {
      switch (cleanup_.load()) {
        case ExitCleanup::kIdle:
          if (!cleanup_.try_begin()) continue;
          shutdown_before_process_exit(steps_.snapshot(), kShutdownStepLimit);
          cleanup_.finish();
          return;
        case ExitCleanup::kRunning:
          g_usleep(10'000);
          continue;
        default:
          return;
      }
    }
  }

  // Replaces the process image with the program started afresh. The single-instance name is
  // given back to the bus first and the answer awaited, so that the new image becomes the
  // primary instance instead of handing its launch to the one that is going away.
  void restart_process() {
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
      GError* err = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", g_application_get_application_id(G_APPLICATION(app_))), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
      if (reply) g_variant_unref(reply);
      if (err) {
        zoq_core::log::warn(kTarget, "[relaunch] could not release the instance name: {}", err->message);
        g_error_free(err);
      }
    }
    // Descriptors left open without close-on-exec would live on unseen in the new image.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      const int fd = std::atoi(entry.path().filename().c_str());
      if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    std::vector<char*> argv;
    for (auto& a : options_.arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string exe = options_.executable.empty() ? std::string("/proc/self/exe") : options_.executable.string();
    zoq_core::log::info(kTarget, "[relaunch] starting {} again", exe);
    ::execv(exe.c_str(), argv.data());
    // The file may be gone without a successor; the running image can still start again.
    if (errno == ENOENT) ::execv("/proc/self/exe", argv.data());
    zoq_core::log::error(kTarget, "[relaunch] could not start {}: {}", exe, std::strerror(errno));
    exit_code_ = 1;
  }

  // --- menu ----------------------------------------------------------------------------
  void add_action(const char* name, void (*fn)(Shell*)) {
    GSimpleAction* a = g_simple_action_new(name, nullptr);
    g_object_set_data(G_OBJECT(a), "pelk-fn", reinterpret_cast<gpointer>(fn));
    g_signal_connect(a, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer self) {
                       auto f = reinterpret_cast<void (*)(Shell*)>(g_object_get_data(G_OBJECT(action), "pelk-fn"));
                       f(static_cast<Shell*>(self));
                     }), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(a));
    g_object_unref(a);
  }

  void editing(const char* command) {
    if (view_) webkit_web_view_execute_editing_command(view_, command);
  }

  void build_app_menu() {
    add_action("about", [](Shell* s) {
      gtk_show_about_dialog(s->window_ ? GTK_WINDOW(s->window_) : nullptr, "program-name", "Pelk", "version",
                            s->ctx_.version.c_str(), "comments", s->ctx_.package.description.c_str(), nullptr);
    });
    add_action("check-updates", [](Shell* s) { s->emit("pelk:menu:check-updates", "null"); });
    add_action("settings", [](Shell* s) {
      GdkModifierType state{};
      // Alt stands in for the Option key.
      const bool alt = gtk_get_current_event_state(&state) && (state & GDK_MOD1_MASK);
      s->emit("pelk:menu:settings", alt ? "{\"altKey\":true}" : "{\"altKey\":false}");
    });
    add_action("hide-app", [](Shell* s) { s->hide_main_window("[window] hide from menu failed: {}"); });
    add_action("quit", [](Shell* s) { s->request_exit(0); });
    add_action("undo", [](Shell* s) { s->editing(WEBKIT_EDITING_COMMAND_UNDO); });
    add_action("redo", [](Shell* s) { s->editing(WEBKIT_EDITING_COMMAND_REDO); });
    add_action("cut", [](Shell* s) { s->editing(WEBKIT_EDITING_COMMAND_CUT); });
    add_action("copy", [](Shell* s) { s->editing(WEBKIT_EDITING_COMMAND_COPY); });
    add_action("paste", [](Shell* s) { s->editing(WEBKIT_EDITING_COMMAND_PASTE); });
    add_action("select-all", [](Shell* s) { s->editing(WEBKIT_EDITING_COMMAND_SELECT_ALL); });
    add_action("fullscreen", [](Shell* s) {
      if (!s->window_) return;
      GdkWindow* w = gtk_widget_get_window(s->window_);
      if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(GTK_WINDOW(s->window_));
      } else {
        gtk_window_fullscreen(GTK_WINDOW(s->window_));
      }
    });
    add_action("minimize", [](Shell* s) {
      if (s->window_) gtk_window_iconify(GTK_WINDOW(s->window_));
    });
    add_action("hide-main-window", [](Shell* s) { s->hide_main_window("[window] hide from menu failed: {}"); });

    GMenu* bar = g_menu_new();
    auto section = [](std::initializer_list<std::pair<const char*, const char*>> items) {
      GMenu* sec = g_menu_new();
      for (auto [label, action] : items) g_menu_append(sec, label, action);
      return sec;
    };
    auto submenu = [&](const char* title, std::initializer_list<GMenu*> sections) {
      GMenu* m = g_menu_new();
      for (GMenu* s : sections) {
        g_menu_append_section(m, nullptr, G_MENU_MODEL(s));
        g_object_unref(s);
      }
      g_menu_append_submenu(bar, title, G_MENU_MODEL(m));
      g_object_unref(m);
    };
    submenu("Pelk", {section({{"About Pelk", "app.about"}}), section({{"Check for Updates...", "app.check-updates"}}),
                     section({{"Settings...", "app.settings"}}), section({{"Hide Pelk", "app.hide-app"}}),
                     section({{"Quit Pelk", "app.quit"}})});
    submenu("Edit", {section({{"Undo", "app.undo"}, {"Redo", "app.redo"}}),
                     section({{"Cut", "app.cut"}, {"Copy", "app.copy"}, {"Paste", "app.paste"},
                              {"Select All", "app.select-all"}})});
    submenu("View", {section({{"Full Screen", "app.fullscreen"}})});
    submenu("Window", {section({{"Minimize", "app.minimize"}}), section({{"Hide Window", "app.hide-main-window"}})});
    gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
    g_object_unref(bar);

    const char* settings_accels[] = {"<Primary>comma", nullptr};
    const char* hide_accels[] = {"<Primary>w", nullptr};
    const char* quit_accels[] = {"<Primary>q", nullptr};
    const char* full_accels[] = {"F11", nullptr};
    gtk_application_set_accels_for_action(app_, "app.settings", settings_accels);
    gtk_application_set_accels_for_action(app_, "app.hide-main-window", hide_accels);
    gtk_application_set_accels_for_action(app_, "app.quit", quit_accels);
    gtk_application_set_accels_for_action(app_, "app.fullscreen", full_accels);
  }

  void hide_main_window(const char* failure_format) {
    if (!window_) return;
    // Saved while the window is still shown, so that its position is known.
    save_window_state(plugins::kStateAll);
    gtk_widget_hide(window_);
    if (gtk_widget_get_visible(window_))
      zoq_core::log::warn(kTarget, fmt::runtime(failure_format), "the window stayed visible");
  }

  // --- window --------------------------------------------------------------------------
  void on_startup() { build_app_menu(); }

  void on_activate() {
    if (window_) {
      // A second launch of the program: bring the main window back if it is hidden.
      if (!gtk_widget_get_visible(window_)) {
        gtk_widget_show(window_);
        gtk_window_deiconify(GTK_WINDOW(window_));
        gtk_window_present(GTK_WINDOW(window_));
        zoq_core::log::info(kTarget, "[window] reopened main window");
      }
      return;
    }
    create_main_window();
  }

  void create_main_window() {
    const context::WindowConfig& wc = ctx_.windows.front();
    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(web, std::string(context::kAssetScheme).c_str(), &Shell::serve_asset, this,
                                           nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(context::kAssetScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(context::kAssetScheme).c_str());
    std::optional<std::string> media_base;
    if (auto media = register_media_schemes(web, data_dir_)) {
      media_base = media->loopback_base_url();
      steps_.add(ShutdownStep{"media server", [media] { media->stop(); }});
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kIpcHandler).c_str(),
                     G_CALLBACK(&Shell::on_ipc_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kIpcHandler, kIpcWorld);
    const std::string bridge(kBridgeScript);
    WebKitUserScript* script = webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kIpcWorld,
                                                                nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    if (media_base) {
      // The page's media elements play videos from the loopback server; its scripts need
      // the base (with its token) before they first build a media URL.
      const char* own_pages[] = {"pelk://localhost/*", nullptr};
      const std::string source = media_base_script(*media_base);
      WebKitUserScript* base = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
      webkit_user_content_manager_add_script(ucm, base);
      webkit_user_script_unref(base);
    }

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(ucm));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, context::kReleaseChannel == "dev");
    // Automated runs read the page's console from standard output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation_script.has_value());
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Shell::on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason r, gpointer) {
                       zoq_core::log::error(kTarget, "[window] web process terminated (reason {})", static_cast<int>(r));
                     }), nullptr);
    install_context_menu_filter(view_);

    window_ = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
    GdkGeometry geo{};
    geo.min_width = wc.min_width;
    geo.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Closing the main window hides it; the application keeps running.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Shell*>(self)->hide_main_window("[window] hide on close requested failed: {}");
                       return TRUE;
                     }), this);
    restore_window_state(plugins::kStateAll);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    const std::string page = std::string(context::kAssetOrigin) + "/" + wc.page;
    webkit_web_view_load_uri(view_, page.c_str());
  }

  // --- window state --------------------------------------------------------------------
  std::filesystem::path window_state_file() const { return data_dir_ / std::string(plugins::kWindowStateFile); }

  plugins::WindowState current_window_state() const {
    plugins::WindowState s;
    gtk_window_get_size(GTK_WINDOW(window_), &s.width, &s.height);
    gtk_window_get_position(GTK_WINDOW(window_), &s.x, &s.y);
    GdkWindow* w = gtk_widget_get_window(window_);
    const GdkWindowState state = w ? gdk_window_get_state(w) : GdkWindowState{};
    s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    s.visible = gtk_widget_get_visible(window_);
    s.decorated = gtk_window_get_decorated(GTK_WINDOW(window_));
    return s;
  }

  void save_window_state(std::uint32_t flags) {
    if (!window_) return;
    auto states = plugins::load_window_states(window_state_file());
    const plugins::WindowState current = current_window_state();
    auto saved = states.find("main");
    // A maximised or full-screen window keeps the size and place it will return to.
    if ((current.maximized || current.fullscreen) && saved != states.end())
      flags &= ~(plugins::kStateSize | plugins::kStatePosition);
    // A hidden window reports no position.
    if (!current.visible) flags &= ~plugins::kStatePosition;
    states["main"] = plugins::merge_window_state(saved != states.end() ? saved->second : current, current, flags);
    if (!plugins::save_window_states(window_state_file(), states))
      zoq_core::log::warn(kTarget, "[window-state] could not save {}", window_state_file().string());
  }

  void restore_window_state(std::uint32_t flags) {
    if (!window_) return;
    const auto states = plugins::load_window_states(window_state_file());
    const auto it = states.find("main");
    if (it == states.end()) return;
    const plugins::WindowState& s = it->second;
    if (flags & plugins::kStateSize) gtk_window_resize(GTK_WINDOW(window_), s.width, s.height);
    if ((flags & plugins::kStatePosition) && on_a_monitor(s)) gtk_window_move(GTK_WINDOW(window_), s.x, s.y);
    if (flags & plugins::kStateDecorations) gtk_window_set_decorated(GTK_WINDOW(window_), s.decorated);
    if ((flags & plugins::kStateMaximized) && s.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if ((flags & plugins::kStateFullscreen) && s.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    // Visibility is not restored: start-up always shows the main window.
  }

  // Whether some of the saved window would be on a monitor that exists now.
  static bool on_a_monitor(const plugins::WindowState& s) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    const GdkRectangle r{s.x, s.y, s.width, s.height};
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle geo{};
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geo);
      if (gdk_rectangle_intersect(&r, &geo, nullptr)) return true;
    }
    return false;
  }

  // --- asset scheme --------------------------------------------------------------------
  static void serve_asset(WebKitURISchemeRequest* req, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    const context::AssetAnswer a = context::answer_asset_request(*shell->ctx_.assets, webkit_uri_scheme_request_get_uri(req));
    GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(a.status), a.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(resp, a.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", a.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", a.allow_origin.c_str());
    if (a.content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", a.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- navigation ----------------------------------------------------------------------
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view u = uri ? uri : "";
    // The media schemes serve bytes to elements of the page, never documents: a page or
    // frame loaded from them would run outside the application's own origin.
    for (auto scheme : kMediaSchemes) {
      if (u.size() > scheme.size() && u.starts_with(scheme) && u[scheme.size()] == ':') {
        zoq_core::log::warn(kTarget, "[window] refused navigation to {}", u);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // --- IPC -----------------------------------------------------------------------------
  struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };

  static void answer(PendingReply pending, const std::string& envelope) {
    JSCValue* v = jsc_value_new_string(pending.js, envelope.c_str());
    webkit_script_message_reply_return_value(pending.reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.js);
  }

  static std::string string_property(JSCValue* obj, const char* name) {
    if (!jsc_value_is_object(obj)) return {};
    JSCValue* v = jsc_value_object_get_property(obj, name);
    std::string out;
    if (v && jsc_value_is_string(v)) {
      char* s = jsc_value_to_string(v);
      out = s;
      g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
  }

  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    ipc::Call call;
    call.command = string_property(value, "cmd");
    call.args_json = string_property(value, "args");
    if (call.args_json.empty()) call.args_json = "{}";

    // Only the application's own page in the main window may talk to the backend.
    const char* page = shell->view_ ? webkit_web_view_get_uri(shell->view_) : nullptr;
    const context::CallSite site{"main", page && context::is_local_origin(page)};
    if (auto refused = shell->ctx_.permissions.check(call.command, site)) {
      answer(pending, ipc::envelope(ipc::FrameError{*refused}));
      return TRUE;
    }
    if (call.command.starts_with("plugin:")) {
      shell->plugin_command(call, [pending](ipc::Outcome o) {
        run_on_main([pending, text = ipc::envelope(o)] { answer(pending, text); });
      });
      return TRUE;
    }
    const std::string name = call.command;
    const bool handled = shell->dispatcher_.dispatch(std::move(call), shell, shell->states_, [pending](ipc::Outcome o) {
      run_on_main([pending, text = ipc::envelope(o)] { answer(pending, text); });
    });
    if (!handled) answer(pending, ipc::envelope(ipc::FrameError{fmt::format("Command {} not found", name)}));
    return TRUE;
  }

  // The plugin commands that answer later or off the main loop: the dialogs wait for the
  // user, the file reads run on the thread pool. `respond` is called exactly once.
  void plugin_command(const ipc::Call& call, ipc::Responder respond) {
    const std::string_view name = call.command;
    if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
      auto request = plugins::read_file_dialog_request(call);
      if (!request) return respond(std::move(request.error()));
      plugins::show_file_dialog(window_ ? GTK_WINDOW(window_) : nullptr, std::move(*request),
                                state::process_chosen_paths(), std::move(respond));
      return;
    }
    if (name == "plugin:dialog|message") {
      plugins::show_message_dialog(window_ ? GTK_WINDOW(window_) : nullptr, call, std::move(respond));
      return;
    }
    if (plugins::is_fs_command(name)) {
      boost::asio::post(pool_, [call, respond = std::move(respond)] {
        respond(plugins::fs_command(call, *state::process_chosen_paths()));
      });
      return;
    }
    respond(plugin_command_now(call));
  }

  // The window-state commands: the flags say which parts of the state to save or restore.
  ipc::Outcome window_state_command(const ipc::Call& call) {
    const std::string_view name = call.command;
    if (name == "plugin:window-state|filename") return ipc::Success{ipc::json_quote(plugins::kWindowStateFile)};
    static constexpr std::array<ipc::ArgSpec, 1> kSave = {ipc::unsigned_int("flags")};
    static constexpr std::array<ipc::ArgSpec, 2> kRestore = {ipc::text("label"), ipc::unsigned_int("flags")};
    const bool save = name == "plugin:window-state|save_window_state";
    auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload},
                                    save ? std::span<const ipc::ArgSpec>(kSave) : std::span<const ipc::ArgSpec>(kRestore));
    if (!args) return std::move(args.error());
    const auto flags = static_cast<std::uint32_t>(*args->unsigned_int("flags") & plugins::kStateAll);
    if (save) {
      save_window_state(flags);
    } else if (*args->text("label") == "main") {
      restore_window_state(flags);
    }
    return ipc::Success{"null"};
  }

  // The plugin commands that have a meaning on this desktop; granted ones without one are
  // answered like unknown commands.
  ipc::Outcome plugin_command_now(const ipc::Call& call) {
    const std::string_view name = call.command;
    if (name.starts_with("plugin:window-state|")) return window_state_command(call);
    if (name == "plugin:app|version") return ipc::Success{ipc::json_quote(ctx_.version)};
    if (name == "plugin:app|name") return ipc::Success{ipc::json_quote(ctx_.product_name)};
    if (name == "plugin:app|identifier") return ipc::Success{ipc::json_quote(ctx_.identifier)};
    if (name == "plugin:window|is_visible") return ipc::Success{window_ && gtk_widget_get_visible(window_) ? "true" : "false"};
    if (name == "plugin:window|hide" || name == "plugin:window|close") {
      hide_main_window("[window] hide on close requested failed: {}");
      return ipc::Success{"null"};
    }
    if (name == "plugin:window|show" || name == "plugin:window|set_focus" || name == "plugin:window|unminimize") {
      if (window_) {
        gtk_widget_show(window_);
        gtk_window_deiconify(GTK_WINDOW(window_));
        gtk_window_present(GTK_WINDOW(window_));
      }
      return ipc::Success{"null"};
    }
    if (name == "plugin:window|minimize") {
      if (window_) gtk_window_iconify(GTK_WINDOW(window_));
      return ipc::Success{"null"};
    }
    if (name == "plugin:process|exit") {
      request_exit(0);
      return ipc::Success{"null"};
    }
    if (name == "plugin:shell|open") return open_link(call);
    return ipc::FrameError{fmt::format("Command {} not found", name)};
  }

  // Opens an address with the desktop's default handler; only web and mail addresses.
  ipc::Outcome open_link(const ipc::Call& call) {
    static constexpr std::array<ipc::ArgSpec, 1> kArgs = {ipc::text("path")};
    auto args = ipc::read_arguments(ipc::CallInput{call.command, call.args_json, call.bytes_payload}, kArgs);
    if (!args) return std::move(args.error());
    const std::string& uri = *args->text("path");
    gchar* scheme = g_uri_parse_scheme(uri.c_str());
    const std::string s = scheme ? scheme : "";
    g_free(scheme);
    gchar* lower = g_ascii_strdown(s.c_str(), -1);
    const std::string ls = lower;
    g_free(lower);
    if (ls != "http" && ls != "https" && ls != "mailto")
      return ipc::FrameError{fmt::format("refused to open {}: only http, https and mailto addresses open", uri)};
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
      std::string msg = err ? err->message : "unknown error";
      if (err) g_error_free(err);
      return ipc::FrameError{fmt::format("failed to open {}: {}", uri, msg)};
    }
    return ipc::Success{"null"};
  }

  // --- test hooks ----------------------------------------------------------------------
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer self) {
    if (ev != WEBKIT_LOAD_FINISHED) return;
    auto* shell = static_cast<Shell*>(self);
    zoq_core::log::info(kTarget, "[window] page loaded: {}", webkit_web_view_get_uri(view));
    if (shell->load_seen_) return;
    shell->load_seen_ = true;
    if (shell->options_.automation_script) {
      shell->run_automation();
    } else if (shell->options_.exit_after_load) {
      shell->request_exit(0);
    }
  }

  void run_automation() {
    std::ifstream in(*options_.automation_script);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer self) {
          auto* shell = static_cast<Shell*>(self);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (v) {
            // A string result is printed as it is, so a script can fix its own JSON layout.
            char* json = jsc_value_is_string(v) ? jsc_value_to_string(v) : jsc_value_to_json(v, 0);
            std::printf("[automation] result: %s\n", json ? json : "undefined");
            g_free(json);
            g_object_unref(v);
          } else {
            std::printf("[automation] error: %s\n", err ? err->message : "unknown");
            if (err) g_error_free(err);
          }
          std::fflush(stdout);
          shell->screenshot_then_exit();
        },
        this);
  }

  // Saves the web view's rendering as PNG, then asks to exit.
  void screenshot_then_exit() {
    if (!options_.screenshot || !view_) return request_exit(0);
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer self) {
          auto* shell = static_cast<Shell*>(self);
          GError* err = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!surface) {
            zoq_core::log::warn(kTarget, "[automation] screenshot failed: {}", err ? err->message : "unknown");
            if (err) g_error_free(err);
          } else {
            if (cairo_surface_write_to_png(surface, shell->options_.screenshot->c_str()) != CAIRO_STATUS_SUCCESS)
              zoq_core::log::warn(kTarget, "[automation] screenshot could not be written");
            cairo_surface_destroy(surface);
          }
          shell->request_exit(0);
        },
        this);
  }

  context::AppContext ctx_;
  std::filesystem::path data_dir_;
  RunOptions options_;
  boost::asio::thread_pool pool_{4};
  ipc::Dispatcher dispatcher_;
  state::StateManager states_;
  ExitCleanup cleanup_;
  ShutdownSteps steps_;
  int exit_code_ = 0;
  bool restart_requested_ = false;  // main loop only until the loop has ended
  bool load_seen_ = false;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// One running instance per data directory: a second launch on the same directory shows
// the first one's window; separate directories are separate databases and may run side
// by side.
std::string application_id(const std::filesystem::path& data_dir) {
  std::string id(context::kIdentifier);
  if (std::getenv("PELK_DATA_DIR") && *std::getenv("PELK_DATA_DIR")) {
    const std::string canonical = std::filesystem::weakly_canonical(data_dir).string();
    id += fmt::format(".d{:016x}", zoq_core::hash::fnv1a64(canonical));
  }
  return id;
}

}  // namespace

RunOptions parse_run_options(int argc, char** argv) {
  RunOptions o;
  o.arguments.assign(argv, argv + argc);
  std::error_code ec;
  o.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--exit-after-load") o.exit_after_load = true;
    else if (a == "--automation-script" && i + 1 < argc) o.automation_script = argv[++i];
    else if (a == "--screenshot" && i + 1 < argc) o.screenshot = argv[++i];
  }
  return o;
}

int run_shell(context::AppContext ctx, const std::filesystem::path& data_dir, const RunOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    zoq_core::log::error(kTarget, "[window] cannot open a display");
    return 1;
  }
  // Deliberately never destroyed: detached tasks and pool threads may still hold it while
  // the process ends.
  auto* shell = new Shell(std::move(ctx), data_dir, options);
  return shell->run(application_id(data_dir));
}

}  // namespace pelk_lib::shell
