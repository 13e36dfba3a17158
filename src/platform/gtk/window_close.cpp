// Closing the window (its title bar's ×, Close Window) and Quit first ask
// the page, which may hold typed input it would lose: the page answers
// "close" (nothing typed, or the user chose to discard it), "asking" (its
// question is open; the user's answer follows) or "stay". A page that does
// not answer in time (hung, not loaded) does not keep the window open.
#include <string>

#include "platform/gtk/shell.h"

namespace tessavon::platform::gtk {

namespace {

constexpr guint kAnswerSeconds = 5;

void stop_timer(CloseRequest& close) {
  if (close.timer != 0) g_source_remove(close.timer);
  close.timer = 0;
}

void finish(Shell& shell) {
  CloseRequest& close = shell.close;
  stop_timer(close);
  close.phase = CloseRequest::Phase::none;
  close.granted = true;
  if (close.quit) {
    g_application_quit(G_APPLICATION(shell.app));
  } else {
    gtk_window_close(shell.window);
  }
}

gboolean on_no_answer(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.close.timer = 0;
  finish(shell);
  return G_SOURCE_REMOVE;
}

}  // namespace

void request_close(Shell& shell, bool quit) {
  CloseRequest& close = shell.close;
  close.quit = close.quit || quit;
  // Asked again (also while the page's question is open): the page answers
  // anew, and one that has hung since is not waited for.
  stop_timer(close);
  close.phase = CloseRequest::Phase::waiting;
  close.timer = g_timeout_add_seconds(kAnswerSeconds, on_no_answer, &shell);
  shell.platform.emit_event(kCloseRequestedEvent, Json::object());
}

Status answer_close(Shell& shell, std::string_view answer) {
  CloseRequest& close = shell.close;
  if (answer != "close" && answer != "asking" && answer != "stay") {
    return fail("Unbekannte Antwort auf das Schließen: " + std::string(answer));
  }
  // An answer nobody asked for (or a late one) changes nothing.
  if (close.phase == CloseRequest::Phase::none) return {};
  if (answer == "close") {
    finish(shell);
  } else if (answer == "asking") {
    stop_timer(close);
    close.phase = CloseRequest::Phase::asking;
  } else {
    stop_timer(close);
    close.phase = CloseRequest::Phase::none;
    close.quit = false;
  }
  return {};
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.close.granted) return FALSE;
  request_close(shell, false);
  return TRUE;
}

}  // namespace tessavon::platform::gtk
