// A measure of the field card as the measure form hands it to the booking
// preview. Shared by the tests and the benchmarks, so it needs nothing
// beyond the JSON type.
#pragma once

#include "core/json.h"

namespace tessavon::testing {

inline SortedJson preview_massnahme(const SortedJson& card_massnahme) {
  const auto& m = card_massnahme;
  return {{"art", m["art"]},
          {"datum", m["datum"]},
          {"duengerArt", m["duengerArt"]},
          {"stickstoffGesamtKgHa", m["stickstoffGesamtKgHa"]},
          {"phosphorKgHa", m["phosphorKgHa"]},
          {"verfuegbarerStickstoffKgHa", m["verfuegbarerStickstoffKgHa"]}};
}

}  // namespace tessavon::testing
