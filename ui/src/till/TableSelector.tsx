// The offline till's first screen: the header with the clock and the printer, history and
// theme buttons, the zone tabs with their counters, and the selected zone's tables.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import {
  ChevronLeftIcon,
  ChevronRightIcon,
  ClockIcon,
  MoonIcon,
  PeopleIcon,
  PrinterIcon,
  ReceiptIcon,
  SunIcon,
} from '../icons/Icon';
import { usePrinterService } from '../print/printerService';
import { pageStorage } from '../shared/pageStorage';
import type { OpenOrderMap, TableRecord, ZoneWithTables } from '../shared/records';
import { clockTime } from './dates';
import { listOpenOrders } from './openOrders';
import { PrinterPickerDialog } from './PrinterPickerDialog';
import {
  cardTotal,
  enabledTables,
  hasOpenOrder,
  orphanNotice,
  orphanOrders,
  paxShown,
  sameOpenOrders,
  sortZones,
  zoneCounters,
} from './tables';
import { shadowPictureStyle, useShadowPicture } from './shadowPicture';
import { TicketHistoryDialog } from './TicketHistoryDialog';
import { tillCommands } from './tillCommands';
import { readTheme, writeTheme } from './tillPrefs';

import './TableSelector.css';

const OPEN_ORDERS_EVERY_MS = 2000;
const CLOCK_EVERY_MS = 1000;

async function readOpenOrders(): Promise<OpenOrderMap> {
  const orders = await listOpenOrders();
  console.log('📦 Pedidos activos en la base de datos:', orders);
  return orders;
}

const NO_ORDERS: OpenOrderMap = Object.create(null) as OpenOrderMap;

export function TableSelector({ onSelectTable }: { onSelectTable: (table: TableRecord) => void }) {
  const printers = usePrinterService();
  const [zones, setZones] = useState<ZoneWithTables[]>([]);
  const [selectedZoneId, setSelectedZoneId] = useState<number | null>(null);
  const [loading, setLoading] = useState(true);
  // Set once the zones have answered: before that, or when they failed, every order would
  // seem to belong to no table.
  const [zonesLoaded, setZonesLoaded] = useState(false);
  const [openOrders, setOpenOrders] = useState<OpenOrderMap>(NO_ORDERS);
  // The notice the staff closed: it comes back only when it would say something else.
  const [dismissedNotice, setDismissedNotice] = useState<string | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [light, setLight] = useState(() => readTheme(pageStorage()) === 'light');

  useEffect(() => {
    let live = true;
    tillCommands()
      .zonesWithTables()
      .then(
        (answer) => {
          if (!live) return;
          const sorted = sortZones(answer);
          setZones(sorted);
          setZonesLoaded(true);
          if (sorted.length > 0) setSelectedZoneId(sorted[0].id);
        },
        (error: unknown) => console.error('Error cargando zonas y mesas:', error),
      )
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    // A failed reading keeps what is shown: the tables must not all seem free.
    const read = () =>
      readOpenOrders().then(
        (next) => {
          if (live) setOpenOrders((shown) => (sameOpenOrders(shown, next) ? shown : next));
        },
        () => {},
      );
    void read();
    const timer = setInterval(read, OPEN_ORDERS_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  const notice = useMemo(
    () => (zonesLoaded ? orphanNotice(orphanOrders(openOrders, zones)) : null),
    [zonesLoaded, openOrders, zones],
  );
  useEffect(() => {
    if (notice !== null) console.warn('⚠️ ' + notice);
  }, [notice]);

  const toggleTheme = () => {
    const next = !light;
    setLight(next);
    writeTheme(pageStorage(), next ? 'light' : 'dark');
  };

  const containerClass = light ? 'table-selector-container light-mode' : 'table-selector-container';
  const [gridRef, cardPicture] = useShadowPicture<HTMLDivElement>(
    `table-card ${light ? 'light' : 'dark'}`,
  );
  if (loading) {
    return (
      <div className={containerClass}>
        <div className="table-selector-loading">Cargando zonas y mesas...</div>
      </div>
    );
  }

  const selectedZone = zones.find((z) => z.id === selectedZoneId) ?? null;
  const tables = selectedZone ? enabledTables(selectedZone) : [];

  return (
    <div className={containerClass}>
      <header className="app-header">
        <div className="app-header-left">
          <h1 className="app-title">Tavolerina</h1>
        </div>
        <div className="app-header-right">
          <HeaderClock />
          <div className="header-actions">
            <HeaderButton title="Seleccionar impresora" onClick={() => setPickerOpen(true)}>
              <PrinterIcon size={20} />
            </HeaderButton>
            <HeaderButton title="Ver resumen de tickets" onClick={() => setHistoryOpen(true)}>
              <ReceiptIcon size={20} />
            </HeaderButton>
            <HeaderButton
              title={light ? 'Cambiar a modo oscuro' : 'Cambiar a modo claro'}
              onClick={toggleTheme}
            >
              {light ? <MoonIcon size={20} /> : <SunIcon size={20} />}
            </HeaderButton>
          </div>
        </div>
      </header>

      {notice !== null && notice !== dismissedNotice && (
        <div className="orphan-orders-notice" role="status">
          <span>{notice}</span>
          <button type="button" onClick={() => setDismissedNotice(notice)}>
            Entendido
          </button>
        </div>
      )}

      <ZoneStrip
        zones={zones}
        selectedZoneId={selectedZoneId}
        openOrders={openOrders}
        onSelect={setSelectedZoneId}
      />

      <div className="tables-content">
        <div className="zone-header">
          <h2 className="zone-title">{selectedZone?.name ?? ''}</h2>
        </div>
        <div
          ref={gridRef}
          className={cardPicture ? 'tables-grid shadow-pictures' : 'tables-grid'}
          style={cardPicture ? shadowPictureStyle(cardPicture) : undefined}
        >
          {tables.map((table) => (
            <TableCard
              key={table.id}
              table={table}
              openOrders={openOrders}
              onSelect={() => onSelectTable(table)}
            />
          ))}
        </div>
        {tables.length === 0 && (
          <div className="empty-state">No hay mesas disponibles en esta zona</div>
        )}
      </div>

      <TicketHistoryDialog
        isOpen={historyOpen}
        onClose={() => setHistoryOpen(false)}
        isLightMode={light}
        onReprintTicket={printers.reprintTicket}
        availablePrinters={printers.availablePrinters}
        selectedPrinterId={printers.selectedPrinterId}
        setSelectedPrinterId={printers.setSelectedPrinterId}
        isLoadingPrinters={printers.isLoadingPrinters}
      />
      {pickerOpen && (
        <PrinterPickerDialog
          onClose={() => setPickerOpen(false)}
          isLightMode={light}
          availablePrinters={printers.availablePrinters}
          selectedPrinterId={printers.selectedPrinterId}
          setSelectedPrinterId={printers.setSelectedPrinterId}
          isLoadingPrinters={printers.isLoadingPrinters}
        />
      )}
    </div>
  );
}

// Its own state, so that the tick each second redraws only the clock.
function HeaderClock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), CLOCK_EVERY_MS);
    return () => clearInterval(timer);
  }, []);
  return (
    <div className="header-time">
      <ClockIcon size={16} />
      <span>{clockTime(now)}</span>
    </div>
  );
}

function HeaderButton({
  title,
  onClick,
  children,
}: {
  title: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="header-icon-button"
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

const SCROLL_STEP_PX = 200;

function ZoneStrip({
  zones,
  selectedZoneId,
  openOrders,
  onSelect,
}: {
  zones: ZoneWithTables[];
  selectedZoneId: number | null;
  openOrders: OpenOrderMap;
  onSelect: (id: number) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ left: false, right: false });
  const measure = () => {
    const el = scroller.current;
    if (!el) return;
    const left = el.scrollLeft > 0;
    const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    setEdges((e) => (e.left === left && e.right === right ? e : { left, right }));
  };
  useEffect(() => {
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [zones]);
  const scrollBy = (dx: number) => scroller.current?.scrollBy({ left: dx, behavior: 'smooth' });

  return (
    <div className="zones-tabs-container">
      <button
        type="button"
        className="scroll-button scroll-left"
        aria-label="scroll left"
        disabled={!edges.left}
        onClick={() => scrollBy(-SCROLL_STEP_PX)}
      >
        <ChevronLeftIcon size={20} />
      </button>
      <div className="zones-tabs-scroller" ref={scroller} onScroll={measure}>
        <div className="zones-tabs">
          {zones.map((zone) => {
            const { occupied, enabled } = zoneCounters(zone, openOrders);
            return (
              <button
                type="button"
                key={zone.id}
                className={zone.id === selectedZoneId ? 'zone-tab active' : 'zone-tab'}
                onClick={() => onSelect(zone.id)}
              >
                <span className="zone-name">{zone.name}</span>
                <span className="zone-chips">
                  <span className="zone-chip occupied">{occupied}</span>
                  <span className="zone-chip total">{enabled}</span>
                </span>
              </button>
            );
          })}
        </div>
      </div>
      <button
        type="button"
        className="scroll-button scroll-right"
        aria-label="scroll right"
        disabled={!edges.right}
        onClick={() => scrollBy(SCROLL_STEP_PX)}
      >
        <ChevronRightIcon size={20} />
      </button>
    </div>
  );
}

function TableCard({
  table,
  openOrders,
  onSelect,
}: {
  table: TableRecord;
  openOrders: OpenOrderMap;
  onSelect: () => void;
}) {
  const occupied = hasOpenOrder(openOrders, table);
  const total = occupied ? cardTotal(openOrders, table) : null;
  return (
    <button
      type="button"
      className={occupied ? 'table-card has-orders' : 'table-card no-orders'}
      data-table-id={table.id}
      onClick={onSelect}
    >
      <div className="table-card-content">
        <div className="table-pax">
          <span className="pax-number">{paxShown(table.pax)}</span>
          <PeopleIcon className="pax-icon" size={16} />
        </div>
        <div className="table-name-chip">
          <span className="table-name">{table.name}</span>
        </div>
        {total !== null && (
          <div className="table-total-row">
            <ReceiptIcon className="receipt-icon" size={16} />
            <span className="total-value">{total}</span>
          </div>
        )}
      </div>
    </button>
  );
}
