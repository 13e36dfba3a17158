// The decoder of every input record on arbitrary command arguments: the
// bytes are read as JSON text and the value handed to each record's
// decoder; each must give the record or an error text, never a crash or
// undefined behaviour.
//
// Seeds: tests/fixtures/args
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contracts/nutzungsverhaeltnis.h"
#include "contracts/tauschvereinbarung.h"
#include "contracts/vertragspartner.h"
#include "core/decode.h"
#include "core/json.h"
#include "recordbook/schlagkartei.h"
#include "recordbook/schlagkartei_input.h"
#include "register/betriebe.h"
#include "register/flaechen.h"
#include "register/schlaege.h"
#include "shell/update_changelog.h"

namespace {

template <class... R>
void decode_each(const tessavon::SortedJson& value) {
  (
      [&] {
        auto record = tessavon::Codec<R>::decode(value);
        if (!record && record.error().empty()) __builtin_trap();  // every refusal says why
      }(),
      ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  using namespace tessavon::db;
  auto value = tessavon::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  decode_each<registry::SaveFlaecheInput, contracts::SaveNutzungsverhaeltnisInput, registry::SaveBetriebInput,
              registry::CreateBetriebInput, registry::SaveSchlagInput, recordbook::MassnahmeForPreview,
              recordbook::UpsertSchlagJahrInput, recordbook::UpsertDuengebedarfInput, recordbook::MassnahmeInput,
              recordbook::BulkMassnahmeInput, recordbook::BulkDuengebedarfRowInput, recordbook::BulkDuengebedarfInput,
              recordbook::BodenprobeInput, recordbook::PreviewDuengungBookingInput,
              contracts::SaveTauschvereinbarungInput, contracts::SaveVertragspartnerInput,
              shell::PendingUpdateChangelog>(*value);
  return 0;
}
