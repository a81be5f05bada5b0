// Entry of the page: installs the shell bridge and mounts the application into #root, guarded by
// the error boundary.
import './lib/bridge';
import './styles.css';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import App from './App';
import { ErrorBoundary } from './components/ErrorBoundary';

const rootElement = document.getElementById('root');
if (rootElement) {
  const root = createRoot(rootElement);
  // The first mount runs at once, its effects included: the commands that load the views' data go
  // out before the first frame is styled and drawn, and the frame the root asks for from its last
  // effect is the first one after mount, not the one after the mounted page has been drawn.
  flushSync(() =>
    root.render(
      <StrictMode>
        <ErrorBoundary>
          <App />
        </ErrorBoundary>
      </StrictMode>,
    ),
  );
}
