// The offline till's first screen. This is its frame only: the zones, tables and dialogs are
// filled in with the rest of the till.
import type { TableRecord } from './types';

const THEME_KEY = 'tpv-theme';

function storedLightTheme(): boolean {
  try {
    return window.localStorage.getItem(THEME_KEY) === 'light';
  } catch {
    return false;
  }
}

export function TableSelector(_props: { onSelectTable: (table: TableRecord) => void }) {
  const light = storedLightTheme();
  return (
    <div className={light ? 'table-selector-container light-mode' : 'table-selector-container'}>
      <header className="app-header">
        <div className="app-header-left">
          <h1 className="app-title">Tavolerina</h1>
        </div>
        <div className="app-header-right" />
      </header>
      <div className="tables-content">
        <div className="zone-header">
          <h2 className="zone-title" />
        </div>
        <div className="empty-state">No hay mesas disponibles en esta zona</div>
      </div>
    </div>
  );
}
