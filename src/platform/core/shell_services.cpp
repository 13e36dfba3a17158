/*
 * Dispatches the page's service calls by name and keeps the update offer between the check, the
 * installation and the closing of the banner. The mutex guards that state but is released for
 * network and disk work.
 */
#include "platform/core/shell_services.h"

namespace tessavon::platform {

Result<std::string> ShellServices::call(std::string_view service, const SortedJson&) {
  if (service == "app_version") return write_json(Json(app_.version()));

  if (service == "updater_check") {
    auto offer = updater_.check();
    if (!offer) return fail(std::move(offer.error()));
    std::lock_guard lock(mutex_);
    // Finding no update also clears an earlier offer; a failed check leaves it.
    offer_ = *offer;
    return write_json(*offer ? (*offer)->to_json() : Json(nullptr));
  }

  if (service == "updater_download_and_install") {
    UpdateOffer offer;
    {
      std::lock_guard lock(mutex_);
      if (!offer_) return fail("Es liegt kein Update zur Installation vor.");
      if (installing_) return fail("Das Update wird bereits installiert.");
      installing_ = true;
      // Copied, because a check during the download may replace `offer_`.
      offer = *offer_;
    }
    auto done = updater_.download_and_install(
        offer, [this](const DownloadEvent& e) { app_.emit_event(kUpdaterProgressEvent, e.to_json()); });
    std::lock_guard lock(mutex_);
    installing_ = false;
    // The offer stays, so the page can try again.
    if (!done) return fail(std::move(done.error()));
    offer_.reset();
    return write_json(Json(nullptr));
  }

  if (service == "updater_close") {
    std::lock_guard lock(mutex_);
    if (!installing_) offer_.reset();
    return write_json(Json(nullptr));
  }

  if (service == "process_relaunch") {
    if (relaunch_) relaunch_();
    return write_json(Json(nullptr));
  }

  return fail("Unbekannter Dienst: " + std::string(service));
}

}  // namespace tessavon::platform
