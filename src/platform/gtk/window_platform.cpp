/*
 * Hands dialog, opener and page-event requests to the GTK thread and brings results back to the
 * caller. The file pickers and the opener wait in `main_.await`, whose callback receives a `done`
 * function that delivers the answer, while events are posted without a result. Paths chosen for
 * saving go into `saved_files_` under `mutex_`, and `open_path` later consults that set, so a save
 * in this run decides what may be opened afterwards.
 */
#include "platform/gtk/window_platform.h"

#include "app/setup.h"
#include "core/files.h"
#include "shell/open_policy.h"

namespace tessavon::platform::gtk {

namespace {

// "*.[cC][sS][vV]": GTK's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  // Bytes are read as unsigned because std::isalpha is undefined for negative values. Characters
  // that are not letters stay as they are: "mp3" gives "*.[mM][pP]3".
  for (const unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Carries `done` through the gpointer of the "response" signal; allocated when the signal is
// connected, freed by the handler.
struct DialogRun {
  std::function<void(std::optional<std::filesystem::path>)> done;
};

// Takes ownership of the DialogRun, so it must run once per dialog. Any response but ACCEPT leaves
// `chosen` empty, which the caller sees as a cancelled dialog.
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // Releases the reference from gtk_file_chooser_native_new; the name has already been copied out
  // of the dialog.
  g_object_unref(dialog);
  run->done(std::move(chosen));
}

}  // namespace

std::string WindowPlatform::version() const { return std::string(kAppVersion); }

std::optional<std::filesystem::path> WindowPlatform::pick_file(bool save, const FileDialogOptions& options) {
  using Answer = std::optional<std::filesystem::path>;
  auto answer = main_.await<Answer>([this, save, options](std::function<void(Answer)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), window_, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Speichern" : "_Öffnen", "_Abbrechen");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string label = f.name;
      std::string patterns;
      for (const auto& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        // Extensions "csv" and "txt" under the name "Tabelle" are shown as "Tabelle (*.csv,
        // *.txt)".
        patterns += (patterns.empty() ? "*." : ", *.") + ext;
      }
      if (!patterns.empty()) label += " (" + patterns + ")";
      gtk_file_filter_set_name(filter, label.c_str());
      // The chooser takes over the filter's floating reference, so there is no unref here.
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
      if (!options.default_file_name.empty()) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), options.default_file_name.c_str());
      }
    }
    // The lambda returns right after showing the dialog; `done` lives on in the DialogRun until
    // the user responds.
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), new DialogRun{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  // The outer optional is empty when the wait ended without an answer, the inner one when the user
  // cancelled.
  if (!answer || !*answer) return std::nullopt;
  if (save) {
    std::lock_guard lock(mutex_);
    // Stored in the same canonical form that `is_own_file` looks up; the weak variant also accepts
    // a file that does not exist yet.
    saved_files_.insert(std::filesystem::weakly_canonical(**answer));
  }
  return *answer;
}

std::optional<std::filesystem::path> WindowPlatform::pick_open_file(const FileDialogOptions& options) {
  return pick_file(false, options);
}

std::optional<std::filesystem::path> WindowPlatform::pick_save_file(const FileDialogOptions& options) {
  return pick_file(true, options);
}

Status WindowPlatform::launch(const std::string& uri) {
  auto result = main_.await<Status>([uri](std::function<void(Status)> done) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      done({});
    } else {
      // The message is copied before g_clear_error frees it.
      std::string text = error ? error->message : "unbekannter Fehler";
      g_clear_error(&error);
      done(fail(std::move(text)));
    }
  });
  if (!result) return fail("Das Programm wird beendet.");
  return *result;
}

Status WindowPlatform::open_url(std::string_view url) {
  if (!shell::is_openable_url(url)) return fail(std::string(shell::kUrlSchemeRefused));
  return launch(std::string(url));
}

bool WindowPlatform::is_own_file(const std::filesystem::path& path) const {
  // A path that cannot be resolved counts as foreign.
  std::error_code ec;
  const auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  if (lies_inside(data_dir_, path, PathLinks::resolved)) return true;
  std::lock_guard lock(mutex_);
  return saved_files_.contains(real);
}

Status WindowPlatform::open_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("Die Datei wurde nicht gefunden.");
  if (!is_own_file(path)) return fail("Nur Dateien des Programms können geöffnet werden.");
  // g_filename_to_uri needs an absolute path, which the canonical form provides.
  gchar* uri = g_filename_to_uri(std::filesystem::weakly_canonical(path).c_str(), nullptr, nullptr);
  if (!uri) return fail("Die Datei wurde nicht gefunden.");
  std::string text(uri);
  g_free(uri);
  return launch(text);
}

// Both parts go through `write_json`, so quotes and backslashes in a name or payload are escaped
// and cannot end the literal early.
std::string event_script(std::string_view name, const Json& payload) {
  return "window.dispatchEvent(new CustomEvent(\"tessavon-event\", {detail: {event: " +
         write_json(Json(std::string(name))) + ", payload: " + write_json(payload) + "}}));";
}

void WindowPlatform::emit_event(std::string_view name, const Json& payload) {
  // The script is built on the calling thread, so `payload` need not outlive the call; `view_` is
  // read on the GTK thread, and an event that runs before `attach` is dropped.
  MainThread::post([this, script = event_script(name, payload)] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

}  // namespace tessavon::platform::gtk
