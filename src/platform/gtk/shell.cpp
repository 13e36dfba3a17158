#include "platform/gtk/shell.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <set>
#include <thread>

#include "app/command_tables.h"
#include "core/app_config.h"
#include "core/clock.h"
#include "core/fault.h"
#include "shell/open_policy.h"

namespace tessavon::platform::gtk {

namespace {

// A start-up step failed: say so and end with a non-zero status. The
// database failure has already been logged as a panic by setup_backend.
[[noreturn]] void fatal_startup(const std::string& text) {
  std::cerr << "Tessavon: " << text << std::endl;
  std::_Exit(101);
}

std::filesystem::path resolve_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) fatal_startup("failed to resolve app data directory");
  return std::filesystem::path(base) / std::string(kAppIdentifier);
}

// What the desktop page asks for as soon as it has loaded: the shared data
// of the current harvest year (the calendar year of the local clock, as the
// page takes it) for the dashboard, and the parcel list it reads next.
std::vector<tessavon::CommandCall> start_view_reads() {
  const int jahr = std::stoi(local_date_today().substr(0, 4));
  std::vector<tessavon::CommandCall> calls;
  const auto add = [&calls](std::string name, SortedJson args) {
    tessavon::CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    calls.push_back(std::move(call));
  };
  add("get_betrieb", SortedJson::object());
  add("list_schlaege", SortedJson{{"jahr", jahr}});
  add("get_flaechen_kennzahlen", SortedJson::object());
  add("get_naehrstoffbilanz", SortedJson{{"jahr", jahr}});
  add("get_farm_operations_cockpit", SortedJson{{"jahr", jahr}});
  add("list_geschlossene_erntejahre", SortedJson::object());
  // The parcel list is asked once the dashboard has been drawn; as the
  // largest answer it comes last, so it holds none of the others back.
  add("list_flaechen", SortedJson::object());
  return calls;
}

// A call that writes nothing to the database: it leaves the kept answers
// standing. (Everything else, the changelog check of the start included,
// may write and so ends them.)
const std::set<std::string, std::less<>> kStartViewReadsToo = {"log_frontend_error"};

// Resolves the data directory, sets up error log, panic hook and database,
// and registers the shared state for the commands.
void setup_app(Shell& shell) {
  auto backend = app::setup_backend(shell.platform.app_data_dir());
  if (!backend) fatal_startup(backend.error());
  shell.backend = std::move(*backend);
  shell.dispatcher = std::make_unique<shell::Dispatcher>(
      tessavon::Context{shell.platform, *shell.backend->db, *shell.backend->lan}, *shell.pool, app::command_table());
  // While WebKit starts its page process and the page fetches and parses its
  // code, the database would sit idle: work out the start view's reads now.
  shell.startup = std::make_unique<shell::StartupAnswers>(start_view_reads(), kStartViewReadsToo);
  shell.pool->submit([&shell] { shell.startup->fill(*shell.dispatcher); });
  shell.services = std::make_unique<ShellServices>(
      shell.platform,
      UpdaterConfig{std::string(kDefaultUpdateEndpoint), std::string(kDefaultUpdatePublicKey),
                    std::string(kUpdatePlatformKeyPrefix) + std::string(kBuildArch), std::string(kAppVersion),
                    shell.executable},
      [&shell] {
        MainThread::post([&shell] {
          shell.relaunch = true;
          g_application_quit(G_APPLICATION(shell.app));
        });
      });
}

bool starts_with(const char* text, std::string_view prefix) {
  return text && std::string_view(text).starts_with(prefix);
}

// Only the embedded front end navigates inside the window; web, mail and
// telephone links that the user clicked go to the system's programs.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (starts_with(uri, "app://localhost/") || g_strcmp0(uri, "about:blank") == 0 ||
       g_strcmp0(uri, "about:srcdoc") == 0)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (uri && shell::is_openable_url(uri) && webkit_navigation_action_is_user_gesture(action)) {
    if (auto opened = shell.platform.open_url(uri); !opened) {
      std::cerr << "Tessavon: " << uri << ": " << opened.error() << std::endl;
    }
  }
  return TRUE;
}

GtkWidget* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(static_cast<Shell*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 15, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

void build_window(Shell& shell) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  register_app_scheme(context);
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(shell, content);
  install_page_fonts(content);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", shell.options.automation, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is painted on the processor, not through GL. Its screens are
  // forms, tables and a 2D-canvas map that a CPU paints at the screen's rate,
  // while the GL path has to compile every shader the page needs first, and
  // on a machine without a graphics driver (software GL) that compiling is
  // most of the start's work and halves the map's frame rate when panning.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "script-dialog", G_CALLBACK(on_script_dialog), &shell);

  GtkWidget* window = gtk_application_window_new(shell.app);
  shell.window = GTK_WINDOW(window);
  gtk_window_set_title(shell.window, std::string(kProductName).c_str());
  gtk_window_set_role(shell.window, "main");
  gtk_window_set_default_size(shell.window, 1400, 900);
  GdkGeometry hints{};
  hints.min_width = 1000;
  hints.min_height = 650;
  gtk_window_set_geometry_hints(shell.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(shell.window, TRUE);
  gtk_window_set_decorated(shell.window, TRUE);
  gtk_window_set_deletable(shell.window, TRUE);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &shell);

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(shell.window, accel);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), build_app_menu(shell, accel), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
  g_object_unref(accel);
  gtk_container_add(GTK_CONTAINER(window), box);

  shell.platform.attach(shell.window, shell.view);
  webkit_web_view_load_uri(shell.view, std::string(kStartUri).c_str());
  gtk_window_maximize(shell.window);
  gtk_widget_show_all(window);
  gtk_window_present(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

void on_activate(GtkApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window) {
    gtk_window_present(shell.window);
    return;
  }
  build_window(shell);
  // The page's calls are handled by this loop, so none is served before
  // setup has returned.
  setup_app(shell);
}

// Joins the pool's workers, waiting at most `grace`; false when some task
// was still running then (the pool is left to the end of the process).
bool finish_tasks(std::unique_ptr<shell::TaskPool> pool, std::chrono::seconds grace) {
  auto joined = std::make_shared<std::promise<void>>();
  auto done = joined->get_future();
  std::thread([pool = std::move(pool), joined]() mutable {
    pool.reset();
    joined->set_value();
  }).detach();
  return done.wait_for(grace) == std::future_status::ready;
}

// Replaces the process with the (possibly updated) program.
void restart(const std::filesystem::path& executable, const std::vector<std::string>& args) {
  std::vector<char*> exec_args;
  for (const auto& a : args) exec_args.push_back(const_cast<char*>(a.c_str()));
  exec_args.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(executable.c_str(), exec_args.data());
  std::cerr << "Tessavon: Neustart fehlgeschlagen: " << std::strerror(errno) << std::endl;
  ::_exit(1);
}

}  // namespace

int run(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else {
      std::cerr << "usage: tessavon [--automation]\n";
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv[0]);

  auto shell = std::make_unique<Shell>(options, resolve_data_dir(), exe, args);
  shell->app = gtk_application_new(std::string(kAppIdentifier).c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(shell->app, "activate", G_CALLBACK(on_activate), shell.get());
  char* program_only[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(shell->app), 1, program_only);

  // The loop has ended: nobody may wait for the GTK thread any more. Tasks
  // that are running get a moment to finish; one still waiting for the
  // network then ends with the process (what each command committed stays).
  shell->main.close();
  // Calls waiting on another computer give up now, not at their time limit.
  if (shell->dispatcher) shell->dispatcher->cancel_network_tasks();
  if (status != 0) std::cerr << "Tessavon: the application failed to run" << std::endl;
  const bool finished = finish_tasks(std::move(shell->pool), std::chrono::seconds(3));
  if (shell->relaunch) restart(shell->executable, shell->argv);
  if (!finished) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  shell->dispatcher.reset();
  g_object_unref(shell->app);
  shell.reset();
  return status;
}

}  // namespace tessavon::platform::gtk
