// The desktop program: one GTK window with the menu bar and the embedded
// front end in a WebKit view, served from the app: scheme.
//
// `run` builds the application, opens the window, then runs `setup_app` on
// the GTK thread and serves the page's calls until the window closes. The
// page reaches the back end only through the "tessavon" message handler:
//   {kind: "invoke", cmd, args}   -> a command of the dispatcher
//   {kind: "shell", service, args} -> the shell's own services
// Each call is answered exactly once, on the GTK thread, with the result's
// JSON text or an error text. Everything here runs on the GTK thread unless
// it says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/setup.h"
#include "content_policy.h"
#include "platform/core/shell_services.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/window_platform.h"
#include "shell/dispatcher.h"
#include "shell/startup_answers.h"
#include "shell/task_pool.h"

namespace tessavon::platform::gtk {

struct Options {
  bool automation = false;  // test only: lets WebKitWebDriver drive the window
};

// A close of the window or a quit on its way through the page (see
// window_close.cpp). GTK thread only.
struct CloseRequest {
  enum class Phase { none, waiting, asking };
  Phase phase = Phase::none;
  bool quit = false;     // Quit ends the application; else the window closes
  guint timer = 0;       // the page's time to answer
  bool granted = false;  // the page let it close: the next close goes through
};

struct Shell {
  Shell(Options o, std::filesystem::path data_dir, std::filesystem::path exe, std::vector<std::string> args)
      : options(o), platform(main, std::move(data_dir)), executable(std::move(exe)), argv(std::move(args)) {}

  Options options;
  MainThread main;
  WindowPlatform platform;
  std::filesystem::path executable;  // what a restart starts and an update replaces
  std::vector<std::string> argv;

  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;

  std::unique_ptr<shell::TaskPool> pool = std::make_unique<shell::TaskPool>(4);
  std::optional<app::Backend> backend;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  // The start view's reads, worked out while the page loads (see startup_answers.h).
  std::unique_ptr<shell::StartupAnswers> startup;
  std::unique_ptr<ShellServices> services;
  CloseRequest close;
  bool relaunch = false;
};

// The program: returns the exit status once the window has closed (or
// replaces the process when a restart was asked for).
int run(int argc, char** argv);

// The menu bar; its accelerators go into `accel`.
GtkWidget* build_app_menu(Shell& shell, GtkAccelGroup* accel);
// Turns a click on one of the program's own items into its event.
void handle_menu_event(Shell& shell, std::string_view id);

// The app: scheme over the embedded front-end files.
void register_app_scheme(WebKitWebContext* context);
inline constexpr std::string_view kStartUri = "app://localhost/index.html";

// The "tessavon" message handler.
void install_bridge(Shell& shell, WebKitUserContentManager* content);

// The page's font stacks start at the first family installed here.
void install_page_fonts(WebKitUserContentManager* content);
// Some installed font provides the family, by its name or by a firm alias.
bool font_family_installed(std::string_view family);

// Closing the window and quitting ask the page first: it gets this event,
// and answers through the shell service "window_close_reply" {answer}.
inline constexpr std::string_view kCloseRequestedEvent = "window-close-requested";
void request_close(Shell& shell, bool quit);
// "close", "asking" or "stay"; anything else is refused.
Status answer_close(Shell& shell, std::string_view answer);
// The window's delete-event: asks the page unless it has already let go.
gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer shell);

// alert and confirm as native dialogs the page waits for.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer shell);

}  // namespace tessavon::platform::gtk
