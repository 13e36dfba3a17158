/** What a year-bound screen shows under its head while the year's data is on its way. */
export function YearLoading({ jahr }: { jahr: number }) {
  return (
    <p className="text-sm text-gray-600" role="status" data-testid="year-loading">
      Lade Erntejahr {jahr} …
    </p>
  );
}
