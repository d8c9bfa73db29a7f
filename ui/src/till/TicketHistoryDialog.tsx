// The dialog "Historial de Tickets": the stored bills by day and shift, the filters, and the
// reprint on the table selector's printer. Its state lives as long as the table selector.
import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useReducer,
  useState,
  type ReactNode,
} from 'react';

import { Dialog } from '../dialog/Dialog';
import { errorText } from '../desktop/transport';
import {
  CheckIcon,
  CreditCardIcon,
  ForkKnifeIcon,
  MoonIcon,
  PrinterIcon,
  SunIcon,
} from '../icons/Icon';
import { METHOD_NAMES } from '../shared/paymentMethods';
import type { AvailablePrinter, StoredRegister } from '../shared/records';
import { cardDate, clockTime } from './dates';
import {
  NO_FILTERS,
  SHIFT_LABELS,
  billCard,
  groupBills,
  loadBills,
  paymentsText,
  ticketCount,
  ticketNumber,
  type BillOrders,
  type HistoryFilters,
  type ShiftName,
} from './history';
import {
  cardLimit,
  historyNote,
  historyReducer,
  initialHistory,
  listedBills,
} from './historyState';
import { printerChoice } from './printerChoice';
import { tillCommands } from './tillCommands';

import './TicketHistoryDialog.css';

const TITLE = 'Historial de Tickets';

// In the order of the filter's list.
const FILTER_METHODS = ['cash', 'card', 'invitation', 'other'] as const;

export type TicketHistoryProps = {
  isOpen: boolean;
  onClose: () => void;
  isLightMode: boolean;
  onReprintTicket: (bill: StoredRegister) => Promise<void>;
  availablePrinters: AvailablePrinter[];
  selectedPrinterId: number | null;
  setSelectedPrinterId: (id: number | null) => void;
  isLoadingPrinters: boolean;
};

const REPRINT_FAILED = 'Error al reimprimir el ticket: ';

export function TicketHistoryDialog(props: TicketHistoryProps) {
  const { isOpen, onClose, isLightMode, onReprintTicket } = props;
  const [history, dispatch] = useReducer(historyReducer, initialHistory);
  const [filtersShown, setFiltersShown] = useState(false);
  const [filters, setFilters] = useState<HistoryFilters>(NO_FILTERS);
  const { opening } = history;

  useEffect(() => {
    if (!isOpen) dispatch({ type: 'closed' });
  }, [isOpen]);

  // The opening changes only while the dialog is closed, so each opening asks once.
  useEffect(() => {
    if (!isOpen) return;
    // The first cards show as soon as the listing comes, each filled in as its own records
    // come; the rest of the cards are drawn after those as a transition, which gives way to
    // the paint of the first ones and to each record's.
    loadBills(tillCommands(), (registerId, records) =>
      dispatch({ type: 'read', opening, registerId, orders: records }),
    ).then(
      (bills) => {
        dispatch({ type: 'listed', opening, bills });
        startTransition(() => dispatch({ type: 'drawn', opening }));
      },
      (error: unknown) => {
        console.error('Error cargando tickets:', error);
        dispatch({ type: 'failed', opening, reason: errorText(error) });
      },
    );
  }, [isOpen, opening]);

  // One function for every card while the printer's service stays the same, so that a bill's
  // records, as they come, repaint that bill's card alone.
  const reprint = useCallback(
    (bill: StoredRegister) => {
      // Started and left to run: several reprints may be under way at once.
      onReprintTicket(bill).catch((error: unknown) =>
        window.alert(REPRINT_FAILED + errorText(error)),
      );
    },
    [onReprintTicket],
  );

  if (!isOpen) return null;

  const note = historyNote(history.listing);
  const setFilter = (key: keyof HistoryFilters) => (value: string) =>
    setFilters((f) => ({ ...f, [key]: value }));

  return (
    <Dialog
      title={TITLE}
      className={`ticket-history ${isLightMode ? 'light' : 'dark'}`}
      onClose={onClose}
      header={
        <div className="modal-header">
          <div className="history-band">
            <h2>{TITLE}</h2>
            <PrinterSelect {...props} />
          </div>
          <div className="history-actions">
            <button
              type="button"
              className={filtersShown ? 'history-filters-toggle open' : 'history-filters-toggle'}
              onClick={() => setFiltersShown((shown) => !shown)}
            >
              🔍 Filtros Avanzados
            </button>
            <button type="button" className="history-close" onClick={onClose}>
              Cerrar
            </button>
          </div>
          {filtersShown && (
            <FilterPanel
              filters={filters}
              setFilter={setFilter}
              clear={() => setFilters(NO_FILTERS)}
            />
          )}
        </div>
      }
    >
      <div className="modal-body">
        {note ? (
          <p
            className={note.failed ? 'history-note failed' : 'history-note'}
            role={note.failed ? 'alert' : undefined}
          >
            {note.text}
          </p>
        ) : (
          groupBills(listedBills(history.listing), filters, cardLimit(history)).map((day) => (
            <section className="history-day" key={day.key}>
              <h3 className="history-day-title">{day.text}</h3>
              {day.shifts.map(({ shift, bills: shiftBills }) => (
                <div className="history-shift" key={shift}>
                  <h4 className="history-shift-title">
                    {shift === 'Noche' ? <MoonIcon size={16} /> : <SunIcon size={16} />}
                    <span>{SHIFT_LABELS[shift as ShiftName]}</span>
                    <span className="history-shift-count">{ticketCount(shiftBills.length)}</span>
                  </h4>
                  <div className="history-grid">
                    {shiftBills.map((bill) => (
                      <BillCard
                        key={bill.id}
                        bill={bill}
                        orders={history.orders.get(bill.id) ?? null}
                        onReprint={reprint}
                      />
                    ))}
                  </div>
                </div>
              ))}
            </section>
          ))
        )}
      </div>
    </Dialog>
  );
}

function PrinterSelect({
  availablePrinters,
  selectedPrinterId,
  setSelectedPrinterId,
  isLoadingPrinters,
}: TicketHistoryProps) {
  const disabled = isLoadingPrinters || availablePrinters.length === 0;
  const value = isLoadingPrinters ? '' : printerChoice(availablePrinters, selectedPrinterId);
  return (
    <select
      className="history-printer-select"
      aria-label="Impresora"
      value={value}
      disabled={disabled}
      onChange={(e) => setSelectedPrinterId(Number(e.target.value))}
    >
      {isLoadingPrinters ? (
        <option value="">Cargando impresoras...</option>
      ) : availablePrinters.length === 0 ? (
        <option value="">No hay impresoras</option>
      ) : (
        <>
          {value === '' && <option value="" disabled hidden />}
          {availablePrinters.map((p) => (
            <option key={p.id} value={String(p.id)}>
              {`📄 ${p.name} (${p.printerType === 'network' ? (p.ipAddress ?? '') : 'USB'})`}
            </option>
          ))}
        </>
      )}
    </select>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="history-field">
      <span className="history-field-label">{label}</span>
      {children}
    </label>
  );
}

function AmountField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <Field label={label}>
      <span className="history-input-euro">
        <span>€</span>
        <input
          type="number"
          step="0.01"
          placeholder="0.00"
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
      </span>
    </Field>
  );
}

function FilterPanel({
  filters,
  setFilter,
  clear,
}: {
  filters: HistoryFilters;
  setFilter: (key: keyof HistoryFilters) => (value: string) => void;
  clear: () => void;
}) {
  return (
    <div className="history-filters">
      <h3>Filtros Avanzados</h3>
      <Field label="Método de Pago">
        <select value={filters.method} onChange={(e) => setFilter('method')(e.target.value)}>
          <option value="">Todos los métodos</option>
          {FILTER_METHODS.map((type) => (
            <option key={type} value={type}>
              {METHOD_NAMES[type]}
            </option>
          ))}
        </select>
      </Field>
      <div className="history-filter-pair">
        <Field label="Fecha y hora de inicio">
          <input
            type="datetime-local"
            value={filters.from}
            onChange={(e) => setFilter('from')(e.target.value)}
          />
        </Field>
        <Field label="Fecha y hora de fin">
          <input
            type="datetime-local"
            value={filters.to}
            onChange={(e) => setFilter('to')(e.target.value)}
          />
        </Field>
      </div>
      <Field label="Mesa">
        <span className="history-input-icon">
          <ForkKnifeIcon size={16} />
          <input
            type="text"
            placeholder="Nombre de mesa..."
            value={filters.table}
            onChange={(e) => setFilter('table')(e.target.value)}
          />
        </span>
      </Field>
      <div className="history-filter-pair">
        <AmountField
          label="Importe Mínimo"
          value={filters.minAmount}
          onChange={setFilter('minAmount')}
        />
        <AmountField
          label="Importe Máximo"
          value={filters.maxAmount}
          onChange={setFilter('maxAmount')}
        />
      </div>
      <div className="history-filters-foot">
        <button type="button" className="history-clear" onClick={clear}>
          Limpiar Filtros
        </button>
      </div>
    </div>
  );
}

// Fifty cards each drawn again for every other bill's records kept the first paint waiting.
const BillCard = memo(function BillCard({
  bill,
  orders,
  onReprint,
}: {
  bill: StoredRegister;
  orders: BillOrders;
  onReprint: (bill: StoredRegister) => void;
}) {
  const data = bill.data ?? ({} as Partial<StoredRegister['data']>);
  const created = new Date(bill.createdAt);
  const when = `${cardDate(created)}, ${clockTime(created)}`;
  const { rows, total, payments } = billCard(bill, orders);
  return (
    <article className="history-card" data-bill-id={bill.id}>
      <div className="history-card-top">
        <div>
          <div className="history-card-number">Nº de Ticket: {ticketNumber(bill.id)}</div>
          <div className="history-card-table">Mesa: {data.tableName}</div>
        </div>
        {bill.synced ? (
          <span className="history-badge synced">
            <CheckIcon size={14} /> Sincronizado
          </span>
        ) : (
          <span className="history-badge unsynced">Sin sincronizar</span>
        )}
      </div>
      <div className="history-card-times">
        <div>Apertura: {when}</div>
        <div>Cierre: {when}</div>
      </div>
      <table className="history-lines">
        <thead>
          <tr>
            <th>Cantidad</th>
            <th>Nombre</th>
            <th className="amount">Precio</th>
            <th className="amount">Total</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={i} className={`history-line ${row.kind}`}>
              <td>{row.quantity}</td>
              <td>
                <span className="history-line-name">{row.name}</span>
                {row.options && <span className="history-line-options">{row.options}</span>}
              </td>
              <td className="amount">{row.price}</td>
              <td className="amount">{row.total}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="history-card-foot">
        <div className="history-card-total">
          <span>Total:</span>
          <strong>{total}</strong>
        </div>
        {payments.length > 0 && (
          <div className="history-payments">
            <CreditCardIcon size={16} />
            <span>{paymentsText(payments)}</span>
          </div>
        )}
        <button type="button" className="history-reprint" onClick={() => onReprint(bill)}>
          <PrinterIcon size={16} />
          <span>Reimprimir</span>
        </button>
      </div>
    </article>
  );
});
