// Style tokens shared by every screen, as Tailwind class lists. The `farm`
// colour scale itself is defined in index.css (and mirrored in colors.ts for
// code that paints outside CSS, such as the map).

export const inputClass =
  'w-full rounded-md border border-gray-300 bg-white px-2.5 py-1.5 text-sm text-[#1f2417] placeholder:text-gray-500 ' +
  'focus:border-farm-500 focus:outline-none focus:ring-2 focus:ring-farm-500/30 disabled:bg-gray-50 disabled:opacity-60';

export const primaryButtonClass =
  'inline-flex items-center justify-center gap-1.5 rounded-md bg-farm-600 px-3 py-1.5 text-sm font-semibold text-white ' +
  'shadow-sm transition-colors hover:bg-farm-700 disabled:cursor-not-allowed disabled:opacity-60 disabled:hover:bg-farm-600';

export const secondaryButtonClass =
  'inline-flex items-center justify-center gap-1.5 rounded-md border border-farm-200 bg-white px-3 py-1.5 text-sm ' +
  'font-medium text-farm-700 transition-colors hover:bg-farm-50 disabled:cursor-not-allowed disabled:opacity-60 ' +
  'disabled:hover:bg-white';

export const dangerButtonClass =
  'inline-flex items-center justify-center gap-1.5 rounded-md border border-red-200 bg-white px-3 py-1.5 text-sm ' +
  'font-medium text-red-700 transition-colors hover:bg-red-50 disabled:cursor-not-allowed disabled:opacity-60';

export const linkButtonClass = 'text-sm font-medium text-farm-700 underline underline-offset-2 hover:text-farm-600';

export const cardClass = 'rounded-lg border border-farm-100 bg-white p-4 shadow-sm';

export const tableWrapClass = 'overflow-x-auto rounded-lg border border-farm-100 bg-white shadow-sm';

/** The same frame without its shadow, for a frame that stands on `shade-rings` (index.css). */
export const tableWrapFlatClass = 'overflow-x-auto rounded-lg border border-farm-100 bg-white';

export const tableClass = 'w-full border-collapse text-left text-sm';

export const tableHeadClass = 'bg-farm-50 text-[11px] font-semibold uppercase tracking-wide text-gray-600';

export const pageTitleClass = 'text-xl font-semibold text-[#1f2417]';

export const pageSubtitleClass = 'text-sm text-gray-600';
