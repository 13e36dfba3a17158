/** The box in place of a table without rows. */
export function EmptyState({ text }: { text: string }) {
  return (
    <div
      className="rounded-lg border border-dashed border-farm-200 bg-white px-4 py-12 text-center text-sm text-gray-600"
      data-testid="flaechen-empty"
    >
      {text}
    </div>
  );
}
