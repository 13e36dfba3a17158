/** The root drawn on phones and tablets (and for the address query "mobile"). */
export function MobileApp() {
  return (
    <div className="flex min-h-full flex-col bg-[#f0f1ec]" data-testid="mobile-app">
      <header className="flex items-center gap-2 border-b border-farm-100 bg-white px-4 py-3">
        <span role="img" aria-label="leaf" className="text-xl leading-none">
          🌱
        </span>
        <span className="text-base font-semibold text-farm-700">Tessavon</span>
      </header>
      <main className="flex flex-1 items-center justify-center p-6 text-center text-sm text-gray-500">
        Dieser Bereich wird gerade aufgebaut.
      </main>
    </div>
  );
}
