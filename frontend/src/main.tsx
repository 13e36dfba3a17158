import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { logFrontendError } from './api/commands';
import { App } from './shell/App';
import { installGlobalErrorHandlers, isMobile } from './shell/bootstrap';

// The phone's root is loaded only where it is drawn.
const MobileApp = lazy(() => import('./mobile/MobileApp').then((m) => ({ default: m.MobileApp })));

const mobile = isMobile();
if (!mobile) installGlobalErrorHandlers(logFrontendError);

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
