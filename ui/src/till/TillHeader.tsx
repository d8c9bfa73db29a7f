// The till view's header: back, the table's title, the hand-mode toggle, the waiter and time.
import { ArrowLeftIcon, HandIcon } from '../icons/Icon';
import { ShadowPictureBox } from './ShadowPictureBox';
import { handModeTooltip, type HandMode } from './tillPrefs';

export function TillHeader({
  tableName,
  theme,
  handMode,
  onHandMode,
  backDisabled,
  onBack,
}: {
  tableName: string;
  theme: string;
  handMode: HandMode;
  onHandMode: (change: (mode: HandMode) => HandMode) => void;
  // While a payment is being stored the view must stay.
  backDisabled: boolean;
  onBack: () => void;
}) {
  return (
    <ShadowPictureBox as="header" kind={`till-header ${theme}`} className="tpv-header">
      <div className="tpv-header-left">
        <button
          type="button"
          className="back-button tpv-back-btn"
          disabled={backDisabled}
          onClick={() => {
            if (!backDisabled) onBack();
          }}
        >
          <ArrowLeftIcon size={18} />
          <span>Volver</span>
        </button>
        <h1 className="tpv-header-title">TPV - {tableName}</h1>
        <button
          type="button"
          className="hand-mode-toggle"
          title={handModeTooltip(handMode)}
          onClick={() => onHandMode((mode) => (mode === 'right' ? 'left' : 'right'))}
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
    </ShadowPictureBox>
  );
}
