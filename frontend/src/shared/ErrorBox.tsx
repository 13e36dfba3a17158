// The red box of a failed command, shared by the screens whose error text
// stays until its cause goes away (dismissable ones use the Banner).

/** A failed command's text in red, for boxes that go away with their cause (dismissable ones use the shared banner). */
export function ErrorBox({ text, testId }: { text: string; testId?: string }) {
  return (
    <div
      role="alert"
      className="whitespace-pre-line rounded-lg border border-red-300 bg-red-50 px-4 py-2.5 text-sm text-red-800"
      data-testid={testId}
    >
      {text}
    </div>
  );
}
