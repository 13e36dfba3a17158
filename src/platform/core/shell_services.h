// The shell's own services as the page calls them, shared by the window
// and the headless server:
//   app_version                   -> the version text
//   updater_check                 -> null or {version, currentVersion, date, body}
//   updater_download_and_install  -> null once installed; progress goes to the
//                                    page as events "updater-progress"
//   updater_close                 -> null; forgets the offer
//   process_relaunch              -> null; the shell restarts the program
// Answers are JSON text or an error text, like a command's. `call` blocks
// (network, disk): the shells run it off their UI thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/core/updater.h"

namespace tessavon::platform {

inline constexpr std::string_view kUpdaterProgressEvent = "updater-progress";

class ShellServices {
 public:
  ShellServices(AppHandle& app, UpdaterConfig updater, std::function<void()> relaunch)
      : app_(app), updater_(std::move(updater)), relaunch_(std::move(relaunch)) {}

  Result<std::string> call(std::string_view service, const SortedJson& args);

 private:
  AppHandle& app_;
  Updater updater_;
  std::function<void()> relaunch_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;  // guarded by mutex_; the last check's offer
  bool installing_ = false;           // guarded by mutex_
};

}  // namespace tessavon::platform
