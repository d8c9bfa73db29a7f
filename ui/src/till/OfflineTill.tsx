// The offline till: the table selector, and the selected table's till in a slide-in drawer.
import { useState, type ReactNode } from 'react';

import type { TableRecord } from '../shared/records';
import { ShadowPictureBox } from './ShadowPictureBox';
import { TableSelector } from './TableSelector';
import { TillView } from './TillView';

import './OfflineTill.css';

export function OfflineTill() {
  const [selectedTable, setSelectedTable] = useState<TableRecord | null>(null);
  // Held while the till stores a payment: closing then would hide the answer.
  const [held, setHeld] = useState(false);
  const open = selectedTable !== null;
  return (
    <div className="offline-tpv-wrapper">
      <TableSelector onSelectTable={setSelectedTable} />
      <div
        className={open ? 'tpv-drawer-overlay open' : 'tpv-drawer-overlay'}
        onClick={() => {
          if (!held) setSelectedTable(null);
        }}
      />
      <TableDrawer open={open}>
        {selectedTable && (
          <TillView
            key={selectedTable.id}
            selectedTable={selectedTable}
            onBack={() => setSelectedTable(null)}
            onHold={setHeld}
          />
        )}
      </TableDrawer>
    </div>
  );
}

// The drawer's edge shadow is repainted on every frame of the slide: it is shown as a picture,
// outside the box that clips the till.
function TableDrawer({ open, children }: { open: boolean; children: ReactNode }) {
  return (
    <ShadowPictureBox kind="drawer" className={open ? 'tpv-drawer open' : 'tpv-drawer'}>
      <div className="tpv-drawer-body">{children}</div>
    </ShadowPictureBox>
  );
}
