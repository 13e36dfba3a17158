import { useContext } from 'react';
import { answerWindowClose, WINDOW_CLOSE_EVENT, type WindowCloseAnswer } from '../../api/shell';
import { UnsavedInputContext } from '../../shared/unsaved';
import { useBackendEvent } from '../useBackendEvent';

// A window that no longer listens has closed already: nothing to report.
const answer = (reply: WindowCloseAnswer) => answerWindowClose(reply).catch(() => {});

/**
 * The window's close and quit wait for the page: at once without typed
 * input, else after "Ungespeicherte Eingaben verwerfen?" — "Verwerfen"
 * closes, "Zurück" keeps the window with everything as typed.
 */
export function WindowCloseListener() {
  const { registry, ask } = useContext(UnsavedInputContext);
  useBackendEvent(WINDOW_CLOSE_EVENT, () => {
    if (!registry.any()) {
      void answer('close');
      return;
    }
    void answer('asking');
    void ask().then((discard) => answer(discard ? 'close' : 'stay'));
  });
  return null;
}
