// The extras dialog: the item's extras to tick before it is added to the cart or picked for
// a combined-menu section.
import type { ReactNode } from 'react';

import { Dialog } from '../dialog/Dialog';
import { CheckIcon } from '../icons/Icon';
import type { ItemExtra, TillItem } from './catalogue';
import { extraPriceLabel, isChosen } from './extras';

import './ExtrasDialog.css';

export function ExtrasDialog({
  item,
  chosen,
  onToggle,
  onConfirm,
  onClose,
}: {
  item: TillItem;
  chosen: ItemExtra[];
  onToggle: (extra: ItemExtra) => void;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Dialog title={item.name} className="extras-modal" onClose={onClose}>
      <p className="modal-subtitle">Selecciona los extras que desees</p>
      <div className="extras-list">
        {(item.extra ?? []).map((extra, i) => {
          const selected = isChosen(chosen, extra);
          return (
            <button
              key={i}
              type="button"
              className={selected ? 'extra-item selected' : 'extra-item'}
              onClick={() => onToggle(extra)}
            >
              <span className="extra-checkbox">{selected && <CheckIcon size={14} />}</span>
              <span className="extra-info">
                <span className="extra-name">{extra.name}</span>
                <span className="extra-price">{extraPriceLabel(extra.price)}</span>
              </span>
            </button>
          );
        })}
      </div>
      <CancelRow onCancel={onClose}>
        <button type="button" className="btn-pay" onClick={onConfirm}>
          Añadir al pedido
        </button>
      </CancelRow>
    </Dialog>
  );
}

// The action row of the extras dialog and the section picker: "Cancelar", then any others.
export function CancelRow({ onCancel, children }: { onCancel: () => void; children?: ReactNode }) {
  return (
    <div className="extras-modal-actions">
      <button type="button" className="btn-cancel" onClick={onCancel}>
        Cancelar
      </button>
      {children}
    </div>
  );
}
