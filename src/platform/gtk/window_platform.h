// The desktop window's side of `AppHandle`: the data directory, file
// dialogs (GtkFileChooserNative), the opener and events to the page.
//
// Every method may be called from any thread; GTK work is handed to the GTK
// thread. The dialog methods block until the user answers; callers never
// hold the database lock while they wait. The opener hands only http,
// https, mailto and tel addresses, and only files below the data directory
// or files the user chose to save in this run, to the default program
// (g_app_info_launch_default_for_uri; never a shell).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "core/app_handle.h"
#include "platform/gtk/main_thread.h"
#include "sync/lan/lan_address.h"

namespace tessavon::platform::gtk {

class WindowPlatform : public AppHandle {
 public:
  WindowPlatform(MainThread& main, std::filesystem::path data_dir) : main_(main), data_dir_(std::move(data_dir)) {}

  // The window and view, once built (GTK thread).
  void attach(GtkWindow* window, WebKitWebView* view) {
    window_ = window;
    view_ = view;
  }

  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::string version() const override;
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions& options) override;
  Status open_url(std::string_view url) override;
  Status open_path(const std::filesystem::path& path) override;
  Result<std::string> lan_ipv4_address() override { return sync::find_lan_ipv4_address(); }
  void emit_event(std::string_view name, const Json& payload) override;

 private:
  std::optional<std::filesystem::path> pick_file(bool save, const FileDialogOptions& options);
  bool is_own_file(const std::filesystem::path& path) const;
  Status launch(const std::string& uri);

  MainThread& main_;
  const std::filesystem::path data_dir_;
  GtkWindow* window_ = nullptr;    // GTK thread only
  WebKitWebView* view_ = nullptr;  // GTK thread only
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> saved_files_;  // guarded by mutex_
};

// The page-side script that raises an event: a "tessavon-event" CustomEvent
// with {event, payload} as its detail.
std::string event_script(std::string_view name, const Json& payload);

}  // namespace tessavon::platform::gtk
