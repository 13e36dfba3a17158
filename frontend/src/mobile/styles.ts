// Style tokens of the phone's screens: large touch targets (buttons at least
// 52 px high, inputs 48 px) on rounded white cards.

export const mobileCardClass = 'rounded-2xl border border-farm-100 bg-white p-4 shadow-sm';

export const mobileErrorBoxClass =
  'flex items-start justify-between gap-3 rounded-xl border border-red-300 bg-red-50 px-4 py-3 text-sm text-red-800';

export const mobileInputClass =
  'h-12 w-full rounded-xl border border-gray-300 bg-white px-3 text-base text-[#1f2417] placeholder:text-gray-500 ' +
  'focus:border-farm-500 focus:outline-none focus:ring-2 focus:ring-farm-500/30 disabled:opacity-60';

export const mobilePrimaryButtonClass =
  'flex min-h-[52px] items-center justify-center gap-2 rounded-xl bg-farm-600 px-4 text-base font-semibold text-white ' +
  'active:bg-farm-700 disabled:opacity-50';

export const mobileSecondaryButtonClass =
  'flex min-h-[52px] items-center justify-center gap-2 rounded-xl border border-farm-200 bg-white px-4 text-base ' +
  'font-medium text-farm-700 active:bg-farm-50 disabled:opacity-50';

export const mobileLabelClass = 'mb-1 block text-sm font-medium text-gray-700';
