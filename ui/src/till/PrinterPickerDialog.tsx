// The dialog "Seleccionar Impresora": the table selector's printers, the chosen one marked.
import { Dialog } from '../dialog/Dialog';
import {
  CheckIcon,
  CloseIcon,
  NetworkIcon,
  PrinterIcon,
  RefreshIcon,
  UsbIcon,
} from '../icons/Icon';
import type { AvailablePrinter } from '../shared/records';

import './PrinterPickerDialog.css';

const TITLE = 'Seleccionar Impresora';

export type PrinterPickerProps = {
  onClose: () => void;
  isLightMode: boolean;
  availablePrinters: AvailablePrinter[];
  selectedPrinterId: number | null;
  setSelectedPrinterId: (id: number | null) => void;
  isLoadingPrinters: boolean;
};

export function PrinterPickerDialog({
  onClose,
  isLightMode,
  availablePrinters,
  selectedPrinterId,
  setSelectedPrinterId,
  isLoadingPrinters,
}: PrinterPickerProps) {
  const theme = isLightMode ? 'light' : 'dark';
  const header = (
    <div className="printer-picker-header">
      <div className="printer-picker-title">
        <PrinterIcon size={24} />
        <h2>{TITLE}</h2>
      </div>
      <button type="button" className="printer-picker-close" aria-label="Cerrar" onClick={onClose}>
        <CloseIcon size={24} />
      </button>
    </div>
  );
  return (
    <Dialog title={TITLE} className={`printer-picker ${theme}`} header={header} onClose={onClose}>
      <div className="printer-picker-body">
        {isLoadingPrinters ? (
          <div className="printer-picker-state">
            <RefreshIcon size={48} />
            <p className="printer-picker-state-title">Cargando impresoras...</p>
          </div>
        ) : availablePrinters.length === 0 ? (
          <div className="printer-picker-state">
            <PrinterIcon size={48} />
            <p className="printer-picker-state-title">No hay impresoras disponibles</p>
            <p className="printer-picker-state-hint">
              Conecta una impresora USB o configura una impresora de red
            </p>
          </div>
        ) : (
          <div className="printer-picker-list">
            {availablePrinters.map((printer) => {
              const selected = printer.id === selectedPrinterId;
              const isNetwork = printer.printerType === 'network';
              return (
                <button
                  type="button"
                  key={printer.id}
                  className={selected ? 'printer-entry selected' : 'printer-entry'}
                  data-printer-id={printer.id}
                  onClick={() => {
                    setSelectedPrinterId(printer.id);
                    onClose();
                  }}
                >
                  <span className="printer-entry-tile">
                    {isNetwork ? <NetworkIcon size={24} /> : <UsbIcon size={24} />}
                  </span>
                  <span className="printer-entry-text">
                    <span className="printer-entry-name">{printer.name}</span>
                    <span className="printer-entry-detail">
                      {isNetwork ? `IP: ${printer.ipAddress ?? ''}` : 'USB'}
                    </span>
                  </span>
                  {selected && (
                    <span className="printer-entry-check">
                      <CheckIcon size={20} />
                    </span>
                  )}
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="printer-picker-footer">
        <button type="button" className="printer-picker-done" onClick={onClose}>
          Cerrar
        </button>
      </div>
    </Dialog>
  );
}
