import { useEffect, useRef } from 'react';
import { listen } from '../api/shell';

/** Subscribes to a back-end event while the component is drawn; events after removal are ignored. */
export function useBackendEvent(name: string, handler: (payload: unknown) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  useEffect(() => {
    let active = true;
    const stop = listen(name, (payload) => {
      if (active) handlerRef.current(payload);
    });
    return () => {
      active = false;
      stop();
    };
  }, [name]);
}
