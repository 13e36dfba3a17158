// Every confirmation of the program goes through here. The window turns the
// page's confirm and alert into native modal dialogs; depending on the host
// they answer at once or as a promise, so both are awaited the same way.

/** Asks a yes/no question and waits for the answer; true only for yes. */
export async function confirmStep(question: string): Promise<boolean> {
  const answer: unknown = await Promise.resolve(window.confirm(question));
  return answer === true;
}

/** Shows a message and waits until it is acknowledged. */
export async function showMessage(text: string): Promise<void> {
  await Promise.resolve(window.alert(text));
}
