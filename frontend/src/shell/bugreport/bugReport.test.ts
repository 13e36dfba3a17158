import { expect, test } from 'vitest';
import { descriptionArg, sendFailureText } from './BugReportDialog';

test('a blank description is sent as null, any other text as typed', () => {
  expect(descriptionArg('')).toBeNull();
  expect(descriptionArg(' \n\t ')).toBeNull();
  expect(descriptionArg('  Absturz beim Import ')).toBe('  Absturz beim Import ');
});

test('a failed send shows an error object message, and the fixed sentence for the back end text', () => {
  expect(sendFailureText(new Error('Kein Zugriff'))).toBe('Kein Zugriff');
  expect(
    sendFailureText(
      'Kein E-Mail-Programm verfügbar oder mailto:-Link konnte nicht geöffnet werden: Operation not supported',
    ),
  ).toBe('Kein E-Mail-Programm verfügbar.');
});
