// The `farm` colour scale for code that paints outside CSS (map styles, charts).
// The same values are the Tailwind theme colours farm-50 … farm-700.
export const farm = {
  50: 'rgb(243 247 237)',
  100: 'rgb(227 238 209)',
  200: 'rgb(200 221 168)',
  500: 'rgb(90 138 44)',
  600: 'rgb(74 114 34)',
  700: 'rgb(58 89 27)',
} as const;
