// The menu bar: File, Edit, Window and Help with GTK's own items, plus the
// program's three Help items, which only raise events for the page.
//
// The editing accelerators (Ctrl+Z/Y/X/C/V/A) belong to the menu, so GTK
// takes those keys before the page sees them; the items hand them on to
// the page as WebKit editing commands.
#include <string>

#include "core/app_config.h"
#include "platform/gtk/shell.h"

namespace tessavon::platform::gtk {

namespace {

// Builds the bar's widgets and sends each activation through a single handler. Every item is
// connected with its own heap-allocated Action, a shell pointer plus a string, and on_activate
// chooses the behaviour from that string: window commands and the about box are dealt with
// directly, strings starting with "edit:" go to the web view, and whatever is left goes to
// handle_menu_event, which looks it up in kOwnItems. A new item therefore needs a string that one
// of these branches knows. The Shell is held by pointer, so it must outlive the menu.
struct OwnItem {
  const char* id;
  const char* label;
  const char* event;
};

// The id is both the widget's name and the string that handle_menu_event compares. It must differ
// from the words on_activate tests first: an id of "about" would open the about box and emit no
// event.
constexpr OwnItem kOwnItems[] = {
    {"help-csv-flaechenimport", "CSV-Flächenimport", "open-csv-flaechenimport-help"},
    {"help-tauschvereinbarung", "Tauschvereinbarungen", "open-tauschvereinbarung-help"},
    {"report-problem", "Problem melden", "open-bug-report"},
};

struct Action {
  Shell* shell;
  std::string what;
};

void show_about(Shell& shell) {
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* box = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(box, std::string(kProductName).c_str());
  gtk_about_dialog_set_version(box, std::string(kAppVersion).c_str());
  gtk_about_dialog_set_copyright(box, ("© " + std::string(kPublisherName)).c_str());
  gtk_about_dialog_set_comments(box, std::string(kPublisherAddress).c_str());
  gtk_about_dialog_set_logo_icon_name(box, nullptr);
  gtk_window_set_transient_for(GTK_WINDOW(about), shell.window);
  gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  // Any response, closing included, destroys the dialog. No nested loop runs, so show_about
  // returns while the box is still open.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(about);
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto& action = *static_cast<Action*>(data);
  Shell& shell = *action.shell;
  const std::string& what = action.what;
  if (what == "quit" || what == "close") {
    // Both take the same route; the flag is true for "quit" and false for "close".
    request_close(shell, what == "quit");
  } else if (what == "minimize") {
    gtk_window_iconify(shell.window);
  } else if (what == "maximize") {
    if (gtk_window_is_maximized(shell.window)) {
      gtk_window_unmaximize(shell.window);
    } else {
      gtk_window_maximize(shell.window);
    }
  } else if (what == "about") {
    show_about(shell);
  } else if (what.starts_with("edit:")) {
    // Skips the five characters of "edit:", so "edit:Undo" runs the command "Undo".
    webkit_web_view_execute_editing_command(shell.view, what.c_str() + 5);
  } else {
    handle_menu_event(shell, what);
  }
}

// Runs when the signal connection goes away, at the latest with its menu item, so each Action is
// freed exactly once.
void free_action(gpointer data, GClosure*) { delete static_cast<Action*>(data); }

// A key of 0 means no accelerator; otherwise the key is combined with Ctrl unless `mods` says
// differently.
GtkWidget* add_item(Shell& shell, GtkWidget* menu, GtkAccelGroup* accel, const char* label, std::string what,
                    guint key = 0, GdkModifierType mods = GDK_CONTROL_MASK) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // Has to come before the connection below, which moves `what` into the Action.
  gtk_widget_set_name(item, what.c_str());
  if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Action{&shell, std::move(what)}, free_action,
                        GConnectFlags{});
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

GtkWidget* add_submenu(GtkWidget* bar, const char* title, GtkAccelGroup* accel) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

}  // namespace

// The accelerators work only if the caller also adds `accel` to the window. The returned bar has a
// floating reference, which the container it is packed into takes over.
GtkWidget* build_app_menu(Shell& shell, GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* file = add_submenu(bar, "_File", accel);
  add_item(shell, file, accel, "_Close Window", "close", GDK_KEY_w);
  add_item(shell, file, accel, "_Quit", "quit", GDK_KEY_q);

  GtkWidget* edit = add_submenu(bar, "_Edit", accel);
  add_item(shell, edit, accel, "_Undo", std::string("edit:") + WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z);
  // Shares the Z key with Undo; only the added Shift tells the two apart.
  add_item(shell, edit, accel, "_Redo", std::string("edit:") + WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z,
           GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  add_separator(edit);
  add_item(shell, edit, accel, "Cu_t", std::string("edit:") + WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x);
  add_item(shell, edit, accel, "_Copy", std::string("edit:") + WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c);
  add_item(shell, edit, accel, "_Paste", std::string("edit:") + WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v);
  add_item(shell, edit, accel, "Select _All", std::string("edit:") + WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a);

  GtkWidget* window = add_submenu(bar, "_Window", accel);
  add_item(shell, window, accel, "_Minimize", "minimize", GDK_KEY_m);
  add_item(shell, window, accel, "Ma_ximize", "maximize");
  // Same command as in the File menu, where Ctrl+W is already bound, so no key is given here.
  add_item(shell, window, accel, "_Close Window", "close");

  GtkWidget* help = add_submenu(bar, "_Help", accel);
  add_item(shell, help, accel, "Über Tessavon", "about");
  add_separator(help);
  for (const auto& own : kOwnItems) {
    // A plain label, unlike add_item's mnemonic one: an underscore in it would be shown as it
    // stands.
    GtkWidget* item = gtk_menu_item_new_with_label(own.label);
    gtk_widget_set_name(item, own.id);
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Action{&shell, own.id}, free_action,
                          GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(help), item);
  }
  return bar;
}

// Stops at the first match and emits that event with a null payload; an id not in the table is
// silently ignored.
void handle_menu_event(Shell& shell, std::string_view id) {
  for (const auto& own : kOwnItems) {
    if (id == own.id) {
      shell.platform.emit_event(own.event, Json(nullptr));
      return;
    }
  }
}

}  // namespace tessavon::platform::gtk
