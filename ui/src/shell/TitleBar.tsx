// The page's own 28-pixel title bar: reload, offline-till toggle, caption, minimize, close.
// The whole bar is a drag region; its buttons are not.
import type { CSSProperties } from 'react';

import { DRAG_REGION_ATTRIBUTE } from '../desktop/dragRegion';
import { HandheldIcon, RefreshIcon } from '../icons/Icon';
import { HoverButton } from '../screens/HoverButton';
import { TITLE_BAR_HEIGHT } from '../config';

const HOVER = 'rgba(255,255,255,0.2)';

const button = (fontSize: number): CSSProperties => ({
  width: 20,
  height: 20,
  display: 'inline-flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'transparent',
  border: 'none',
  color: 'white',
  borderRadius: 2,
  cursor: 'pointer',
  fontSize,
  transition: 'background 0.2s',
  padding: 0,
});

type TitleBarProps = {
  caption: string;
  isChecking: boolean;
  showOfflineTPV: boolean;
  onReload: () => void;
  onToggleOffline: () => void;
  onMinimize: () => void;
  onClose: () => void;
};

export function TitleBar(props: TitleBarProps) {
  const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };
  const toggleStyle = props.showOfflineTPV
    ? { ...button(14), background: 'rgba(34, 197, 94, 0.3)' }
    : button(14);
  const toggleHover = props.showOfflineTPV ? 'rgba(34, 197, 94, 0.5)' : HOVER;
  return (
    <div
      data-role="title-bar"
      {...dragRegion}
      style={{
        height: TITLE_BAR_HEIGHT,
        minHeight: TITLE_BAR_HEIGHT,
        flexShrink: 0,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'space-between',
        background: 'rgb(8, 22, 39)',
        borderBottom: '1px solid rgb(5, 15, 27)',
        userSelect: 'none',
        WebkitUserSelect: 'none',
        position: 'relative',
        zIndex: 1000,
      }}
    >
      <div {...dragRegion} style={{ display: 'flex', alignItems: 'center', gap: 8, marginLeft: 8 }}>
        <HoverButton
          data-role="reload"
          title="Recargar aplicación"
          style={button(14)}
          hoverStyle={{ background: HOVER }}
          onClick={props.onReload}
        >
          {props.isChecking ? '...' : <RefreshIcon size={14} />}
        </HoverButton>
        <HoverButton
          data-role="offline-toggle"
          title={props.showOfflineTPV ? 'Volver al modo online' : 'Modo TPV Offline'}
          style={toggleStyle}
          hoverStyle={{ background: toggleHover }}
          onClick={props.onToggleOffline}
        >
          <HandheldIcon size={14} />
        </HoverButton>
        <span
          data-role="caption"
          {...dragRegion}
          style={{ color: 'white', fontSize: 13, fontWeight: 500, whiteSpace: 'pre' }}
        >
          {props.caption}
        </span>
      </div>
      <div
        {...dragRegion}
        style={{ display: 'flex', alignItems: 'center', gap: 4, marginRight: 8 }}
      >
        <HoverButton
          data-role="minimize"
          style={button(12)}
          hoverStyle={{ background: HOVER }}
          onClick={props.onMinimize}
        >
          —
        </HoverButton>
        <HoverButton
          data-role="close"
          style={button(10)}
          hoverStyle={{ background: '#e53e3e' }}
          onClick={props.onClose}
        >
          ✕
        </HoverButton>
      </div>
    </div>
  );
}
