// The till of one table, opened in the drawer. This is its frame only: the catalogue, the
// cart and the payment come with the rest of the till.
import type { TableRecord } from './types';

export function TillView({
  selectedTable,
  onBack,
}: {
  selectedTable: TableRecord;
  onBack: () => void;
}) {
  return (
    <div className="tpv-container">
      <header className="tpv-header">
        <button type="button" className="tpv-back-btn" onClick={onBack}>
          ←
        </button>
        <h1 className="tpv-header-title">{selectedTable.name}</h1>
      </header>
    </div>
  );
}
