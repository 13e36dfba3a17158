// The two field lists in the real window at its smallest size (1024 × 700),
// in WebKitGTK's own fonts: with one field's nitrogen need, phosphate need
// and organic limit all exceeded (the longest status the program has), each
// list fits its pane, every line of every status reads whole, and none runs
// under the sticky action column.
#include <gtest/gtest.h>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

// The demo field made red three times over, through the window's own bridge.
constexpr const char* kExceedNordweizen = R"JS(
const done = arguments[0];
const year = new Date().getFullYear();
const call = (cmd, args) => window.webkit.messageHandlers.tessavon.postMessage(JSON.stringify({ kind: 'invoke', cmd, args }));
const id = 'schlag-nordweizen';
call('upsert_schlag_jahr', { input: { schlagId: id, jahr: year, kultur: 'Winterweizen', eppoCode: null, sorte: null,
  vorfrucht: 'Zuckerrüben', aussaatDatum: null, ernteDatum: null, ertragDtHa: null, zwischenfrucht: null,
  zwischenfruchtBis: null, notizen: null, nitratbelastet: true, eutrophiert: false } })
  .then(() => call('upsert_duengebedarf', { input: { schlagId: id, jahr: year, kultur: 'Winterweizen', zielertragDtHa: null,
    stickstoffBedarfKgHa: 50, phosphorBedarfKgHa: 10, ermitteltAm: `${year}-02-01`, methodeQuelle: null, nminKgHa: null } }))
  .then(() => call('save_massnahme', { input: { schlagId: id, jahr: year, massnahmeId: null, art: 'DUENGUNG',
    datum: `${year}-03-10`, bezeichnung: 'Rindergülle', duengerArt: 'ORGANISCH', mengeProHa: 30, mengeEinheit: 'm³/ha',
    stickstoffGesamtKgHa: 180, phosphorKgHa: 20, verfuegbarerStickstoffKgHa: 100, zulassungsnummer: null,
    bbchStadium: null, wirkstoff: null, indikation: null, wartezeitTage: null, anwender: null, ertragDtHa: null,
    notizen: null } }))
  .then(() => done('ok'), (e) => done(String(e && e.message !== undefined ? e.message : e)));
)JS";

// What does not fit in a list: an empty text when everything does.
constexpr const char* kMisfits = R"JS(
const table = document.querySelector(arguments[0]);
if (!table) return 'no table';
const pane = table.parentElement;
const faults = [];
if (pane.scrollWidth > pane.clientWidth) faults.push(`table ${pane.scrollWidth} px in a ${pane.clientWidth} px pane`);
let longest = false;
for (const row of table.querySelectorAll('tbody tr')) {
  const status = row.querySelector('[data-testid="ampel-status"]');
  if (!status) continue;
  const lines = [...status.querySelectorAll('span.flex > span')];
  if (lines.some((l) => l.textContent === 'N überschritten')) longest = true;
  for (const line of lines) {
    if (line.scrollWidth > line.clientWidth + 1 || line.getClientRects().length !== 1) faults.push(`"${line.textContent}" cut`);
  }
  const action = row.querySelector('td.sticky').getBoundingClientRect();
  if (status.getBoundingClientRect().right > action.left + 1) faults.push(`"${status.textContent}" under the actions`);
  if (action.right > pane.getBoundingClientRect().right + 1) faults.push('actions out of view');
}
if (!longest) faults.push('no exceeded field shown');
return faults.join('; ');
)JS";

TEST(FieldListsWindow, EveryStatusReadsWholeAtTheSmallestSize) {
  Desktop desktop;
  ASSERT_TRUE(desktop.start());
  ASSERT_TRUE(eventually([&] { return desktop.shows("[data-testid=nav-schlaege]"); }, 20s));
  ASSERT_EQ(desktop.execute_async(kExceedNordweizen), "ok");
  // The page holds the lists it read at start: read them afresh.
  desktop.try_execute("location.reload()");
  ASSERT_TRUE(eventually([&] { return desktop.try_execute("return document.readyState") == "complete"; }, 20s));
  ASSERT_TRUE(eventually([&] { return desktop.shows("[data-testid=nav-schlaege]"); }, 20s));

  const auto windows = desktop.tessavon_windows();
  ASSERT_EQ(windows.size(), 1u);
  run_command("xdotool windowsize --sync " + windows[0] + " 1024 700");
  ASSERT_TRUE(eventually([&] { return desktop.execute("return window.innerWidth") == 1024; }, 10s))
      << desktop.execute("return window.innerWidth");

  for (const auto& [nav, table] :
       {std::pair{"schlaege", "schlaege-table"}, std::pair{"schlagkartei", "schlagkartei-table"}}) {
    SCOPED_TRACE(nav);
    desktop.click(std::string("[data-testid=nav-") + nav + "]");
    const std::string selector = std::string("[data-testid=") + table + "]";
    ASSERT_TRUE(eventually([&] { return desktop.shows(selector + " [data-ampel=rot]"); }, 20s));
    std::string misfits;
    // The fonts may still be settling right after the list is drawn.
    const bool fits = eventually(
        [&] {
          misfits = desktop.execute(kMisfits, SortedJson::array({selector})).get<std::string>();
          return misfits.empty();
        },
        5s);
    EXPECT_TRUE(fits) << misfits;
    EXPECT_TRUE(desktop.screenshot(std::string("window-") + nav + "-1024.png"));
  }
}

}  // namespace
}  // namespace tessavon::window_test
