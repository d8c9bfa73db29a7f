// The cart panel: the two tabs, the grouping switch, the pending or sent rows with the
// combined-menu cards, and the current tab's footer and actions.
import { useEffect, useRef, type Dispatch, type ReactNode } from 'react';

import {
  CheckIcon,
  ClockIcon,
  LayersIcon,
  ListIcon,
  QuestionIcon,
  WarningIcon,
} from '../icons/Icon';
import { isCombinedLine } from '../shared/combinedLines';
import { money, moneySpaced } from '../shared/money';
import type { CartItem } from '../shared/records';
import { allSelected, lineAmount, unitKey, type CartAction, type CartState } from './cart';
import {
  KITCHEN_NOT_PRINTED,
  KITCHEN_SENDING,
  KITCHEN_UNCONFIRMED,
  KITCHEN_UNCONFIRMED_TIP,
  pendingCountText,
  pendingTabText,
  sendButtonText,
  sentCountText,
} from './cartTexts';
import type { TillMenu } from './catalogue';
import { combinedBlocks, countCombinedByMenu, type CombinedGroup } from './combinedBlocks';
import { kitchenState } from './kitchenMarks';
import { MenuIcon } from './MenuIcon';
import { ShadowPictureBox } from './ShadowPictureBox';
import type { Theme } from './tillPrefs';
import { unitCount } from './totals';

import './CartPanel.css';

export type CartPanelProps = {
  cart: CartState;
  dispatch: Dispatch<CartAction>;
  menus: TillMenu[];
  // The bill's total shared by the diners, and the total shown: the selection's while lines
  // are selected, else the bill's.
  perDiner: number;
  shownTotal: number;
  onSend: () => void;
  // A send is waiting for its record to be stored.
  sending?: boolean;
  onDiscard: () => void;
  // The till's theme, which gives the panel's shadow.
  theme: Theme;
};

export function CartPanel(props: CartPanelProps) {
  const { cart, dispatch } = props;
  const mode = cart.mode;
  return (
    <ShadowPictureBox kind={`cart ${props.theme}`} className="tpv-cart">
      <div className="cart-tabs">
        <button
          type="button"
          className={cart.tab === 'sent' ? 'cart-tab sent active' : 'cart-tab sent'}
          onClick={() => dispatch({ type: 'setTab', tab: 'sent' })}
        >
          Pedido
        </button>
        <button
          type="button"
          className={cart.tab === 'pending' ? 'cart-tab pending active' : 'cart-tab pending'}
          onClick={() => dispatch({ type: 'setTab', tab: 'pending' })}
        >
          {pendingTabText(cart.pending.length)}
        </button>
      </div>
      <div className="cart-group-toggle">
        <button
          type="button"
          className={mode === 'ungrouped' ? 'group-toggle-btn active' : 'group-toggle-btn'}
          onClick={() => dispatch({ type: 'setMode', mode: 'ungrouped' })}
        >
          <ListIcon size={12} /> Desagrupado
        </button>
        <button
          type="button"
          className={mode === 'grouped' ? 'group-toggle-btn active' : 'group-toggle-btn'}
          onClick={() => dispatch({ type: 'setMode', mode: 'grouped' })}
        >
          <LayersIcon size={12} /> Agrupado
        </button>
      </div>
      {cart.tab === 'pending' ? <PendingTab {...props} /> : <SentTab {...props} />}
    </ShadowPictureBox>
  );
}

function OptionTags({ line }: { line: CartItem }) {
  if (!line.chosenOptions || line.chosenOptions.length === 0) return null;
  return (
    <div className="cart-item-extras">
      {line.chosenOptions.map((option, i) => (
        <span key={i} className="extra-tag">
          + {option.name}
        </span>
      ))}
    </div>
  );
}

function LineInfo({ line }: { line: CartItem }) {
  return (
    <div className="cart-item-info">
      <div className="cart-item-name">{line.name}</div>
      <OptionTags line={line} />
    </div>
  );
}

function PendingTab({ cart, dispatch, onSend, onDiscard, sending }: CartPanelProps) {
  const lines = cart.pending;
  let amount = 0;
  for (const line of lines) amount += lineAmount(line);
  const rows: ReactNode[] = [];
  lines.forEach((line, index) => {
    if (cart.mode === 'grouped') {
      rows.push(
        <div key={index} className="cart-item">
          <button
            type="button"
            className="cart-btn-small cart-btn-remove"
            onClick={() => dispatch({ type: 'removePending', index })}
          >
            ×
          </button>
          <span className="cart-item-qty">{line.quantity}</span>
          <LineInfo line={line} />
          <span className="cart-item-total">{money(lineAmount(line))}</span>
          <div className="cart-item-quantity-controls">
            <button
              type="button"
              className="cart-btn-small"
              onClick={() => dispatch({ type: 'changePending', index, delta: -1 })}
            >
              -
            </button>
            <button
              type="button"
              className="cart-btn-small"
              onClick={() => dispatch({ type: 'changePending', index, delta: 1 })}
            >
              +
            </button>
          </div>
        </div>,
      );
      return;
    }
    for (let unit = 0; unit < line.quantity; unit++) {
      rows.push(
        <div key={unitKey(index, unit)} className="cart-item">
          <button
            type="button"
            className="cart-btn-small cart-btn-remove"
            onClick={() => dispatch({ type: 'changePending', index, delta: -1 })}
          >
            ×
          </button>
          <span className="cart-item-qty">1</span>
          <LineInfo line={line} />
          <span className="cart-item-total">{money(line.totalPrice)}</span>
        </div>,
      );
    }
  });
  return (
    <>
      <div className="cart-items">
        {lines.length === 0 ? (
          <div className="cart-empty">Selecciona productos para enviar</div>
        ) : (
          rows
        )}
      </div>
      <div className="cart-footer">
        <div className="cart-summary">
          <div className="cart-summary-left">{pendingCountText(lines.length)}</div>
          <div className="cart-summary-right">
            <span className="cart-total-amount" style={{ color: '#f59e0b' }}>
              {money(amount)}
            </span>
          </div>
        </div>
        <div className="cart-actions">
          <button
            type="button"
            className="btn-cancel"
            disabled={lines.length === 0}
            onClick={onDiscard}
          >
            Descartar
          </button>
          <button
            type="button"
            className="btn-send"
            disabled={lines.length === 0 || sending === true}
            onClick={onSend}
          >
            {sendButtonText(lines.length)}
          </button>
        </div>
      </div>
    </>
  );
}

// What a sent line shows of its kitchen ticket: a check mark once a printer took it whole,
// else its state in words on a row of their own below the line (a touch screen never shows a
// tooltip, and the narrow cart of a small window has no room for them beside it): quiet while
// the ticket is on its way, a warning when it did not print, and a question in another hue
// when its report never came (it may well have printed: the waiter asks the kitchen).
const LINE_NOTICES = {
  sending: {
    look: 'kitchen-sending',
    text: KITCHEN_SENDING,
    tip: KITCHEN_SENDING,
    icon: <ClockIcon size={18} />,
  },
  notPrinted: {
    look: 'kitchen-failed',
    text: KITCHEN_NOT_PRINTED,
    tip: KITCHEN_NOT_PRINTED,
    icon: <WarningIcon size={18} />,
  },
  unconfirmed: {
    look: 'kitchen-unconfirmed',
    text: KITCHEN_UNCONFIRMED,
    tip: KITCHEN_UNCONFIRMED_TIP,
    icon: <QuestionIcon size={18} />,
  },
};

function LineStatus({ line }: { line: CartItem }) {
  const state = kitchenState(line);
  if (state === 'printed') {
    return (
      <span className="cart-item-status">
        <CheckIcon size={18} />
      </span>
    );
  }
  const { look, text, tip, icon } = LINE_NOTICES[state];
  return (
    <>
      <span className={`cart-item-status ${look}`} title={tip}>
        {icon}
      </span>
      <span className="cart-item-notice" title={tip}>
        <span>{text}</span>
      </span>
    </>
  );
}

// A checkbox that can also show a half-ticked state, which has no attribute of its own.
function Checkbox({
  checked,
  indeterminate = false,
  className,
  onChange,
}: {
  checked: boolean;
  indeterminate?: boolean;
  className: string;
  onChange: () => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = indeterminate;
  }, [indeterminate]);
  return (
    <input ref={ref} type="checkbox" className={className} checked={checked} onChange={onChange} />
  );
}

function SentTab({ cart, dispatch, menus, perDiner, shownTotal }: CartPanelProps) {
  const sent = cart.sent;
  const rows: ReactNode[] = [];
  sent.forEach((line, index) => {
    if (isCombinedLine(line)) return;
    if (cart.mode === 'grouped') {
      rows.push(
        <div key={index} className="cart-item">
          <Checkbox
            className="cart-item-checkbox"
            checked={cart.lineSelection.has(index)}
            onChange={() => dispatch({ type: 'toggleLine', index })}
          />
          <span className="cart-item-qty">{line.quantity}</span>
          <LineInfo line={line} />
          <span className="cart-item-total">{money(lineAmount(line))}</span>
          <LineStatus line={line} />
        </div>,
      );
      return;
    }
    for (let unit = 0; unit < line.quantity; unit++) {
      const key = unitKey(index, unit);
      rows.push(
        <div key={key} className="cart-item">
          <Checkbox
            className="cart-item-checkbox"
            checked={cart.unitSelection.has(key)}
            onChange={() => dispatch({ type: 'toggleUnit', key })}
          />
          <span className="cart-item-qty">1</span>
          <LineInfo line={line} />
          <span className="cart-item-total">{money(line.totalPrice)}</span>
          <LineStatus line={line} />
        </div>,
      );
    }
  });
  const counted = countCombinedByMenu(sent).length > 0;
  return (
    <>
      {sent.length > 0 && (
        <div className="cart-list-header">
          <Checkbox
            className="cart-list-header-checkbox"
            checked={allSelected(cart)}
            onChange={() => dispatch({ type: 'toggleAll' })}
          />
        </div>
      )}
      <div className="cart-items">
        {sent.length === 0 ? (
          <div className="cart-empty">No hay items en el pedido</div>
        ) : (
          <>
            {rows}
            {counted && (
              <div className="combined-menus-section">
                <div className="combined-menus-header">Menús:</div>
                {combinedBlocks(sent, menus).map(({ menu, groups }) =>
                  groups.map((group) => (
                    <GroupCard
                      key={`${menu.id}-${group.number}`}
                      menu={menu}
                      group={group}
                      selection={cart.lineSelection}
                      onToggle={() => dispatch({ type: 'toggleLines', indices: group.indices })}
                    />
                  )),
                )}
              </div>
            )}
          </>
        )}
      </div>
      <div className="cart-footer">
        <div className="cart-summary">
          <div className="cart-summary-left">{sentCountText(unitCount(sent))}</div>
          <div className="cart-summary-right">
            <div className="cart-per-person">
              Por comensal: <span>{moneySpaced(perDiner)}</span>
            </div>
            <div>
              <span className="cart-total-label">Total:</span>{' '}
              <span className="cart-total-amount">{money(shownTotal)}</span>
            </div>
          </div>
        </div>
      </div>
    </>
  );
}

function GroupCard({
  menu,
  group,
  selection,
  onToggle,
}: {
  menu: TillMenu;
  group: CombinedGroup;
  selection: ReadonlySet<number>;
  onToggle: () => void;
}) {
  const inSelection = group.indices.filter((index) => selection.has(index)).length;
  const all = inSelection === group.indices.length && inSelection > 0;
  return (
    <div className="combined-menu-item">
      <Checkbox
        className="cart-item-checkbox"
        checked={all}
        indeterminate={inSelection > 0 && !all}
        onChange={onToggle}
      />
      <div className="combined-menu-body">
        <div className="combined-menu-name">
          <CheckIcon size={14} />
          <MenuIcon kind={menu.icon} size={16} /> {menu.name} #{group.number}
        </div>
        <div className="combined-menu-items">
          {group.lines.map((line, i) => (
            <div key={i} className="combined-menu-subitem">
              • {line.name}
            </div>
          ))}
        </div>
        <div className="combined-menu-price">{menu.price === null ? '€' : money(menu.price)}</div>
      </div>
    </div>
  );
}
