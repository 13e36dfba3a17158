import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { logFrontendError } from './api/commands';
import { App } from './shell/App';
import { installGlobalErrorHandlers, isMobile } from './shell/bootstrap';
import { askSharedReadsEarly } from './shell/useSharedData';
import { CURRENT_YEAR } from './shared/year';

// The phone's root is loaded only where it is drawn.
const MobileApp = lazy(() => import('./mobile/MobileApp').then((m) => ({ default: m.MobileApp })));

const mobile = isMobile();
// Only the desktop start holds its transitions back until its first screen is shown.
if (mobile) document.documentElement.removeAttribute('data-starting');
if (!mobile) {
  installGlobalErrorHandlers(logFrontendError);
  // The start view's data travels while React works out the first render.
  askSharedReadsEarly(CURRENT_YEAR);
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      {mobile ? (
        <Suspense fallback={null}>
          <MobileApp />
        </Suspense>
      ) : (
        <App />
      )}
    </StrictMode>,
  );
}
