// The till of one table, opened in the drawer: the catalogue, the cart, the extras dialog, the
// combined-menu picker, kitchen orders, the pro-forma and the opening of the payment.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
} from 'react';
import { flushSync } from 'react-dom';

import { invoke } from '../desktop/core';
import { ArrowLeftIcon, HandIcon } from '../icons/Icon';
import { usePrinterService } from '../print/printerService';
import { pageStorage } from '../shared/pageStorage';
import type { MenuWithSections, TableRecord } from '../shared/records';
import { cartReducer, currentSelectionEmpty, initialCart } from './cart';
import { CartPanel } from './CartPanel';
import {
  DISCARD_QUESTION,
  LOAD_FAILED_TEXT,
  SAVE_FAILED_NOTICE,
} from './cartTexts';
import { CatalogueArea } from './CatalogueArea';
import { buildCatalogue, type ItemExtra, type TillItem, type TillMenu } from './catalogue';
import { CombinedMenuPicker, SectionPicker } from './CombinedMenuPicker';
import {
  buildCombinedLines,
  incompleteAlert,
  initialPicker,
  pickerReducer,
} from './combinedPicker';
import { ExtrasDialog } from './ExtrasDialog';
import { toggleExtra } from './extras';
import { kitchenDesk, sendToKitchen, useKitchenInbox } from './kitchenSend';
import { useOpenOrderSync, useStoredOrder } from './openOrderSync';
import { PaymentDialog } from './PaymentDialog';
import { printProforma } from './proforma';
import { searchCatalogue } from './search';
import { shadowPictureStyle, useShadowPicture } from './shadowPicture';
import { TillFooter } from './TillFooter';
import {
  handModeTooltip,
  readHandMode,
  readTheme,
  writeHandMode,
  writeTheme,
  type HandMode,
} from './tillPrefs';
import { billTotals, perDiner, selectionTotals } from './totals';

import './TillView.css';

type Catalogue =
  { status: 'loading' } | { status: 'ready'; menus: TillMenu[] } | { status: 'failed' };

type ExtrasTarget = { item: TillItem; chosen: ItemExtra[] };

const NO_MENUS: TillMenu[] = [];

// One call per opened view, even where strict mode runs effects twice: the reply is shared by
// both runs, and each run drops it once it has been cleaned up. The answer is rendered as it
// comes: left to the scheduler, a frame of the sliding drawer would paint the loading screen
// once more first, and a frame while it slides takes tens of milliseconds.
function useCatalogue(): Catalogue {
  const [catalogue, setCatalogue] = useState<Catalogue>({ status: 'loading' });
  const request = useRef<Promise<TillMenu[]> | null>(null);
  useEffect(() => {
    if (!request.current) {
      request.current = invoke<MenuWithSections[]>('get_menus_with_sections').then(buildCatalogue);
    }
    let live = true;
    request.current.then(
      (menus) => {
        if (live) flushSync(() => setCatalogue({ status: 'ready', menus }));
      },
      (error: unknown) => {
        if (!live) return;
        console.error('Error cargando menús:', error);
        setCatalogue({ status: 'failed' });
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return catalogue;
}

export function TillView({
  selectedTable,
  onBack,
  onHold,
}: {
  selectedTable: TableRecord;
  onBack: () => void;
  // While a payment is being stored the drawer must stay open: its overlay asks through this.
  onHold?: (held: boolean) => void;
}) {
  const tableId = String(selectedTable.id);
  const [cart, dispatch] = useReducer(cartReducer, [], initialCart);
  const kitchen = useKitchenInbox(tableId, dispatch);
  const stored = useStoredOrder(tableId);
  // Set in the same render as the restored lines: nothing is written for the table before its
  // stored order has come back. Restored before the paint, so that no frame shows the loading
  // screen once both answers are in.
  const [restored, setRestored] = useState(false);
  useLayoutEffect(() => {
    if (stored.status !== 'ready' || restored) return;
    dispatch({ type: 'restore', sent: kitchen.restore(stored.sent) });
    setRestored(true);
  }, [stored, restored, kitchen]);
  const catalogue = useCatalogue();
  const menus = catalogue.status === 'ready' ? catalogue.menus : null;
  const [savingPayment, setSavingPayment] = useState(false);
  const [sending, setSending] = useState(false);
  const sendBusy = useRef(false);
  // While a send is being stored the sent list is not written: a write of the list as it was
  // before the send, asked for meanwhile, would land after the send's record.
  const { saveFailed, commit } = useOpenOrderSync(
    selectedTable,
    restored ? cart.sent : null,
    menus,
    savingPayment || sending,
  );
  // Whether the view is still on screen when a send's record is stored.
  const onScreen = useRef(true);
  useEffect(() => {
    onScreen.current = true;
    return () => {
      onScreen.current = false;
    };
  }, []);
  const printer = usePrinterService();

  const [theme] = useState(() => readTheme(pageStorage()));
  const [headerRef, headerPicture] = useShadowPicture<HTMLElement>(`till-header ${theme}`);
  const [handMode, setHandMode] = useState<HandMode>(() => readHandMode(pageStorage()));
  useEffect(() => writeTheme(pageStorage(), theme), [theme]);
  useEffect(() => writeHandMode(pageStorage(), handMode), [handMode]);

  const [menuId, setMenuId] = useState('');
  const [sectionId, setSectionId] = useState('');
  const [query, setQuery] = useState('');
  const [picker, pickerDispatch] = useReducer(pickerReducer, initialPicker);
  const [extras, setExtras] = useState<ExtrasTarget | null>(null);
  const [paymentOpen, setPaymentOpen] = useState(false);

  const allMenus = menus ?? NO_MENUS;
  // Until a tab is tapped the first menu is current; a current menu with sections and no
  // current section has its first one current. Derived, so that the first paint after the
  // catalogue's answer already shows the products.
  const currentMenu = menuId === '' ? allMenus[0] : allMenus.find((menu) => menu.id === menuId);
  const currentSectionId = sectionId === '' ? (currentMenu?.sections[0]?.id ?? '') : sectionId;
  const results = useMemo(
    () => (query === '' ? [] : searchCatalogue(allMenus, query)),
    [allMenus, query],
  );
  const tapProduct = useCallback((item: TillItem) => {
    if (item.extra) setExtras({ item, chosen: [] });
    else dispatch({ type: 'add', item, extras: [] });
  }, []);
  const bill = useMemo(() => billTotals(cart.sent, allMenus), [cart.sent, allMenus]);
  const shown = useMemo(
    () => selectionTotals(cart.sent, cart.lineSelection, allMenus),
    [cart.sent, cart.lineSelection, allMenus],
  );

  if (stored.status === 'failed') {
    return (
      <div className={theme === 'dark' ? 'tpv-view dark-mode' : 'tpv-view'}>
        <div className="tpv-view-icon">⚠️</div>
        <p>{LOAD_FAILED_TEXT}</p>
        <p className="tpv-view-hint">{stored.error}</p>
        <button type="button" className="tpv-view-back" onClick={onBack}>
          Volver
        </button>
      </div>
    );
  }
  if (catalogue.status === 'loading' || !restored) {
    return (
      <div className={theme === 'dark' ? 'tpv-view dark-mode' : 'tpv-view'}>
        <div className="tpv-view-icon">⏳</div>
        <p>Cargando carta...</p>
      </div>
    );
  }
  if (allMenus.length === 0) {
    return (
      <div className={theme === 'dark' ? 'tpv-view dark-mode' : 'tpv-view'}>
        <div className="tpv-view-icon">📭</div>
        <p>No hay menús configurados</p>
        <p className="tpv-view-hint">Sincroniza los datos desde el admin</p>
        <button type="button" className="tpv-view-back" onClick={onBack}>
          Volver
        </button>
      </div>
    );
  }

  const chooseMenu = (menu: TillMenu) => {
    setMenuId(menu.id);
    if (menu.sections.length > 0) setSectionId(menu.sections[0].id);
    pickerDispatch({ type: 'reset' });
  };

  const tapPickerItem = (item: TillItem) => {
    if (item.extra) {
      pickerDispatch({ type: 'handOver' });
      setExtras({ item, chosen: [] });
    } else {
      pickerDispatch({ type: 'pick', item, extras: [] });
    }
  };

  const closeExtras = () => {
    setExtras(null);
    // A dialog opened from a section picker ends that section's picking however it closes.
    if (picker.picking) pickerDispatch({ type: 'extrasClosed' });
  };

  const confirmExtras = () => {
    if (!extras) return;
    if (picker.picking) {
      pickerDispatch({ type: 'pick', item: extras.item, extras: extras.chosen });
    } else {
      dispatch({ type: 'add', item: extras.item, extras: extras.chosen });
    }
    closeExtras();
  };

  const addCombined = () => {
    if (currentMenu?.isCombined !== true) return;
    const lines = buildCombinedLines(currentMenu, picker);
    if (!lines) {
      window.alert(incompleteAlert(picker.diners));
      return;
    }
    dispatch({ type: 'appendSent', lines });
    pickerDispatch({ type: 'reset' });
  };

  const send = () => {
    void sendToKitchen(
      { tableId, tableName: selectedTable.name, sent: cart.sent, pending: cart.pending },
      {
        busy: sendBusy,
        onSending: setSending,
        mounted: () => onScreen.current,
        commit,
        onSent: (lines, pending) => dispatch({ type: 'send', lines, pending }),
        printOrder: printer.printOrder,
        alert: (text) => window.alert(text),
        desk: kitchenDesk,
      },
    );
  };

  const discard = () => {
    if (cart.pending.length === 0) return;
    if (window.confirm(DISCARD_QUESTION)) dispatch({ type: 'discard' });
  };

  const proforma = () => {
    void printProforma(
      {
        tableName: selectedTable.name,
        sent: cart.sent,
        selection: cart.lineSelection,
        // The selection's totals, which are the bill's without a selection.
        totals: shown,
      },
      { printTicket: printer.printTicket, alert: (text) => window.alert(text) },
    );
  };

  const classes = ['tpv-container'];
  if (theme === 'dark') classes.push('dark-mode');
  classes.push(handMode === 'right' ? 'right-handed' : 'left-handed');
  const headerClass = headerPicture ? 'tpv-header shadow-picture' : 'tpv-header';
  const picking = picker.pickerOpen ? picker.picking : null;

  return (
    <div className={classes.join(' ')}>
      <header
        ref={headerRef}
        className={headerClass}
        style={headerPicture ? shadowPictureStyle(headerPicture) : undefined}
      >
        <div className="tpv-header-left">
          <button
            type="button"
            className="back-button tpv-back-btn"
            disabled={savingPayment}
            onClick={() => {
              if (!savingPayment) onBack();
            }}
          >
            <ArrowLeftIcon size={18} />
            <span>Volver</span>
          </button>
          <h1 className="tpv-header-title">TPV - {selectedTable.name}</h1>
          <button
            type="button"
            className="hand-mode-toggle"
            title={handModeTooltip(handMode)}
            onClick={() => setHandMode((mode) => (mode === 'right' ? 'left' : 'right'))}
          >
            <HandIcon
              size={20}
              style={handMode === 'left' ? { transform: 'scaleX(-1)' } : undefined}
            />
          </button>
        </div>
        <div className="tpv-header-info">
          <span>Camarero: Admin</span>
          <span>{new Date().toLocaleTimeString('es-ES')}</span>
        </div>
      </header>
      {saveFailed && (
        <div className="tpv-save-notice" role="alert">
          {SAVE_FAILED_NOTICE}
        </div>
      )}
      <CatalogueArea
        menus={allMenus}
        currentMenu={currentMenu}
        currentSectionId={currentSectionId}
        query={query}
        results={results}
        onQuery={setQuery}
        onMenu={chooseMenu}
        onSection={setSectionId}
        onProduct={tapProduct}
        theme={theme}
        picker={
          currentMenu && (
            <CombinedMenuPicker
              menu={currentMenu}
              picker={picker}
              dispatch={pickerDispatch}
              onAdd={addCombined}
            />
          )
        }
      />
      <CartPanel
        cart={cart}
        dispatch={dispatch}
        menus={allMenus}
        perDiner={perDiner(bill.total, selectedTable.pax)}
        shownTotal={shown.total}
        onSend={send}
        sending={sending}
        onDiscard={discard}
        theme={theme}
      />
      <TillFooter
        pax={selectedTable.pax}
        sentEmpty={cart.sent.length === 0}
        selectionEmpty={currentSelectionEmpty(cart)}
        onProforma={proforma}
        onDelete={() => dispatch({ type: 'deleteSelected' })}
        onCharge={() => setPaymentOpen(true)}
      />
      {picking && (
        <SectionPicker
          section={picking}
          picker={picker}
          onItem={tapPickerItem}
          onClose={() => pickerDispatch({ type: 'closePicker' })}
        />
      )}
      {extras && (
        <ExtrasDialog
          item={extras.item}
          chosen={extras.chosen}
          onToggle={(extra) =>
            setExtras((current) =>
              current ? { ...current, chosen: toggleExtra(current.chosen, extra) } : current,
            )
          }
          onConfirm={confirmExtras}
          onClose={closeExtras}
        />
      )}
      <PaymentDialog
        open={paymentOpen}
        onClose={() => setPaymentOpen(false)}
        table={selectedTable}
        theme={theme}
        sent={cart.sent}
        selection={cart.lineSelection}
        billTotals={bill}
        selectionTotals={() => selectionTotals(cart.sent, cart.lineSelection, allMenus)}
        printer={printer}
        menus={allMenus}
        onSaving={(saving) => {
          kitchen.setPaying(saving);
          setSavingPayment(saving);
          onHold?.(saving);
        }}
        onPaid={(paidLines) => dispatch({ type: 'removeLines', lines: paidLines })}
        onBack={onBack}
      />
    </div>
  );
}
