// The page's alert and confirm as native message dialogs. The page's call
// waits (WebKit keeps it pending) until the user answers; prompt and the
// leave-page question keep WebKit's own handling.
#include "app/setup.h"
#include "platform/gtk/shell.h"

namespace tessavon::platform::gtk {

namespace {

// Answers the page without a nested main loop. on_script_dialog builds the message box, takes a
// reference on WebKit's dialog object and returns at once; on_dialog_response later passes the
// user's choice back, closes the request and drops that reference. The reference keeps the object
// valid between the two calls.
void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Only the OK button counts as yes; Cancel, Escape or closing the box gives a different
    // response and so false.
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  }
  // Lets the page's script go on, so the answer has to be set before this.
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

}  // namespace

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;

  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The page's text is an argument to "%s", not the format itself, so a percent sign in it is
  // shown literally.
  GtkWidget* widget = gtk_message_dialog_new(
      shell.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(dialog));
  if (confirm) {
    gtk_dialog_add_buttons(GTK_DIALOG(widget), "_Abbrechen", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(widget), std::string(kProductName).c_str());
  gtk_window_set_role(GTK_WINDOW(widget), confirm ? "tessavon-confirm" : "tessavon-alert");
  webkit_script_dialog_ref(dialog);
  g_signal_connect(widget, "response", G_CALLBACK(on_dialog_response), dialog);
  gtk_widget_show_all(widget);
  gtk_window_present(GTK_WINDOW(widget));
  return TRUE;
}

}  // namespace tessavon::platform::gtk
