import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { startDragging } from './bridge';
import { refuseDrops } from './lib/file-drops';
import { viewFor } from './router';
import { PermissionsPage, PetView, SettingsPage } from './views';
import './styles.css';

function App() {
  switch (viewFor(window.location.search)) {
    case 'settings':
      return <SettingsPage />;
    case 'permissions':
      return <PermissionsPage />;
    default:
      return <PetView startDragging={startDragging} />;
  }
}

refuseDrops();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
