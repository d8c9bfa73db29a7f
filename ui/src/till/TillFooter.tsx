// The till's footer bar: pro-forma and delete on one side, the diner count and "Cobrar mesa"
// on the other.
import { PeopleIcon, ReceiptIcon, TrashIcon } from '../icons/Icon';
import { dinerCount } from './totals';

import './TillFooter.css';

export function TillFooter({
  pax,
  sentEmpty,
  selectionEmpty,
  onProforma,
  onDelete,
  onCharge,
}: {
  pax: number;
  sentEmpty: boolean;
  selectionEmpty: boolean;
  onProforma: () => void;
  onDelete: () => void;
  onCharge: () => void;
}) {
  return (
    <footer className="tpv-footer">
      <div className="tpv-footer-actions">
        <button type="button" className="tpv-action-btn" disabled={sentEmpty} onClick={onProforma}>
          <ReceiptIcon />
          <span>Proforma</span>
        </button>
        <button
          type="button"
          className="tpv-action-btn"
          disabled={selectionEmpty}
          onClick={onDelete}
        >
          <TrashIcon />
          <span>Eliminar</span>
        </button>
      </div>
      <div className="tpv-footer-right">
        {/* The diner buttons carry no action: the count shown is the table's. */}
        <div className="customers-selector">
          <button type="button" className="customers-btn">
            -
          </button>
          <span className="customers-count">
            <PeopleIcon size={20} />
            {dinerCount(pax)}
          </span>
          <button type="button" className="customers-btn">
            +
          </button>
        </div>
        <button type="button" className="btn-cobrar" disabled={sentEmpty} onClick={onCharge}>
          Cobrar mesa
        </button>
      </div>
    </footer>
  );
}
