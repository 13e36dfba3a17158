import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { logFrontendError } from './api/commands';
import { App } from './shell/App';
import { installGlobalErrorHandlers, isMobile } from './shell/bootstrap';
import { MobileApp } from './mobile/MobileApp';

const mobile = isMobile();
if (!mobile) installGlobalErrorHandlers(logFrontendError);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(<StrictMode>{mobile ? <MobileApp /> : <App />}</StrictMode>);
}
