// The till of one table, opened in the drawer: the catalogue, the cart, the extras dialog, the
// combined-menu picker, kitchen orders, the pro-forma and the opening of the payment.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useState } from 'react';

import { usePrinterService } from '../print/printerService';
import { pageStorage } from '../shared/pageStorage';
import type { TableRecord } from '../shared/records';
import { cartReducer, currentSelectionEmpty, initialCart } from './cart';
import { CartPanel } from './CartPanel';
import { DISCARD_QUESTION, SAVE_FAILED_NOTICE } from './cartTexts';
import { CatalogueArea } from './CatalogueArea';
import type { ItemExtra, TillItem, TillMenu } from './catalogue';
import { CombinedMenuPicker, SectionPicker } from './CombinedMenuPicker';
import {
  buildCombinedLines,
  incompleteAlert,
  initialPicker,
  pickerReducer,
} from './combinedPicker';
import { ExtrasDialog } from './ExtrasDialog';
import { toggleExtra } from './extras';
import { useKitchenSend } from './kitchenSend';
import { useOpenOrderSync, useStoredOrder } from './openOrderSync';
import { PaymentDialog } from './PaymentDialog';
import { printProforma } from './proforma';
import { searchCatalogue } from './search';
import { useCatalogue } from './useCatalogue';
import { TillFooter } from './TillFooter';
import { TillHeader } from './TillHeader';
import { TillNotice } from './TillNotice';
import { readHandMode, readTheme, writeHandMode, writeTheme, type HandMode } from './tillPrefs';
import { billTotals, perDiner, selectionTotals } from './totals';

import './TillView.css';

type ExtrasTarget = { item: TillItem; chosen: ItemExtra[] };

const NO_MENUS: TillMenu[] = [];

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
  const printer = usePrinterService();
  const kitchen = useKitchenSend(selectedTable, dispatch, printer.printOrder);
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
  // While a send is being stored the sent list is not written: a write of the list as it was
  // before the send, asked for meanwhile, would land after the send's record.
  const { saveFailed, commit } = useOpenOrderSync(
    selectedTable,
    restored ? cart.sent : null,
    menus,
    savingPayment || kitchen.sending,
  );

  const [theme] = useState(() => readTheme(pageStorage()));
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
    return <TillNotice theme={theme} kind="failed" error={stored.error} onBack={onBack} />;
  }
  if (catalogue.status === 'loading' || !restored) {
    return <TillNotice theme={theme} kind="loading" />;
  }
  if (allMenus.length === 0) return <TillNotice theme={theme} kind="empty" onBack={onBack} />;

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
  const picking = picker.pickerOpen ? picker.picking : null;

  return (
    <div className={classes.join(' ')}>
      <TillHeader
        tableName={selectedTable.name}
        theme={theme}
        handMode={handMode}
        onHandMode={setHandMode}
        backDisabled={savingPayment}
        onBack={onBack}
      />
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
        onSend={() => kitchen.send(cart.sent, cart.pending, commit)}
        sending={kitchen.sending}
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
