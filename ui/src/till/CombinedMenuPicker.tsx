// The combined-menu picker in place of the product grid, and the picker of one section.
import type { Dispatch } from 'react';

import { Dialog } from '../dialog/Dialog';
import { CheckIcon } from '../icons/Icon';
import { money } from '../shared/money';
import type { TillItem, TillMenu, TillSection } from './catalogue';
import {
  addButtonText,
  everySectionComplete,
  instructionText,
  pickCount,
  pickerSubtitle,
  promptText,
  selectedText,
  type PickerAction,
  type PickerState,
} from './combinedPicker';
import { CancelRow } from './ExtrasDialog';

import './ExtrasDialog.css';
import './ProductButton.css';
import './CombinedMenuPicker.css';

export function CombinedMenuPicker({
  menu,
  picker,
  dispatch,
  onAdd,
}: {
  menu: TillMenu;
  picker: PickerState;
  dispatch: Dispatch<PickerAction>;
  onAdd: () => void;
}) {
  const n = picker.diners;
  return (
    <div className="combined-menu-selection">
      <div className="combined-menu-choices">
        <div className="combined-diners">
          <span>Comensales:</span>
          <button
            type="button"
            className="combined-diners-btn"
            onClick={() => dispatch({ type: 'diners', delta: -1 })}
          >
            -
          </button>
          <span className="combined-diners-count">{n}</span>
          <button
            type="button"
            className="combined-diners-btn"
            onClick={() => dispatch({ type: 'diners', delta: 1 })}
          >
            +
          </button>
        </div>
        <div className="combined-menu-instruction">{instructionText(n)}</div>
        <div className="combined-sections-grid">
          {menu.sections.map((section, i) => {
            const picks = picker.picks[section.id] ?? [];
            const k = picks.length;
            return (
              <div key={`${section.id}-${i}`} className="combined-section-cell">
                <button
                  type="button"
                  className={k === n ? 'combined-section-btn selected' : 'combined-section-btn'}
                  onClick={() => dispatch({ type: 'openSection', section })}
                >
                  <span className="combined-section-name">{section.name}</span>
                  {k > 0 ? (
                    <div className="combined-section-selection">
                      <span className="selection-checkmark">
                        {k === n ? <CheckIcon size={12} /> : k}
                      </span>
                      <span className="selection-item-name">{selectedText(k, n)}</span>
                      <span className="selection-extras-count">
                        {picks.map((p) => p.item.name).join(', ')}
                      </span>
                    </div>
                  ) : (
                    <span className="combined-section-prompt">{promptText(n)}</span>
                  )}
                </button>
                {k > 0 && (
                  <button
                    type="button"
                    className="combined-section-clear"
                    aria-label={`Vaciar ${section.name}`}
                    onClick={() => dispatch({ type: 'clearSection', sectionId: section.id })}
                  >
                    ×
                  </button>
                )}
              </div>
            );
          })}
        </div>
      </div>
      <div className="combined-add-bar">
        <button
          type="button"
          className="btn-add-combined-menu"
          disabled={!everySectionComplete(menu, picker)}
          onClick={onAdd}
        >
          {addButtonText(n)}
        </button>
      </div>
    </div>
  );
}

export function SectionPicker({
  section,
  picker,
  onItem,
  onClose,
}: {
  section: TillSection;
  picker: PickerState;
  onItem: (item: TillItem) => void;
  onClose: () => void;
}) {
  return (
    <Dialog title={section.name} className="extras-modal" onClose={onClose}>
      <p className="modal-subtitle">
        {pickerSubtitle(pickCount(picker, section.id), picker.diners)}
      </p>
      <div className="products-grid section-picker-grid">
        {section.items.map((item, i) => (
          <button
            key={`${item.id}-${i}`}
            type="button"
            className="product-btn no-photo"
            onClick={() => onItem(item)}
          >
            <span className="product-price">{money(item.price)}</span>
            <span className="product-name">{item.name}</span>
            {item.extra && <span className="product-has-extras">+ Extras disponibles</span>}
          </button>
        ))}
      </div>
      <CancelRow onCancel={onClose} />
    </Dialog>
  );
}
