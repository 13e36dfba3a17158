// The floor of the window's start-up: a bare GTK 3 window with one WebKitGTK
// view, built the way the program builds its own (ephemeral context, 1400 x
// 900, maximised, shown and presented at once), loading a trivial page.
//
// `window_bench.py` starts it exactly as it starts the program and polls the
// X screen until the page is drawn; it does nothing else and never ends by
// itself (the script ends it). With `--cpu-painted` the page is painted
// without GL, as the program paints its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

bool cpu_painted = false;

constexpr const char* kPage =
    "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Tessavon</title></head>"
    "<body style=\"margin:0;background:#f0f1ec;font:13px sans-serif;color:#1f2417\">"
    "<h1 style=\"margin:24px\">Betriebszentrale</h1></body></html>";

void on_activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  if (cpu_painted) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Tessavon");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "app://localhost/");
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("com.velko.tools.bare", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  cpu_painted = argc > 1 && g_strcmp0(argv[1], "--cpu-painted") == 0;
  char* program_only[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, program_only);
  g_object_unref(app);
  return status;
}
