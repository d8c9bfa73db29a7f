// The frame shared by the no-connection screen and the connection-restored dialog: a white
// layer with a centred card, a coloured header, a text, a note and two buttons.
import type { CSSProperties, ReactNode } from 'react';

import { HoverButton } from './HoverButton';

const TEAL = '#14b8a6';

const buttonBase: CSSProperties = {
  flex: 1,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 8,
  padding: '14px 20px',
  borderRadius: 8,
  fontSize: 14,
  fontWeight: 600,
  cursor: 'pointer',
};

const filled: CSSProperties = {
  ...buttonBase,
  background: TEAL,
  color: '#ffffff',
  border: 'none',
  transition: 'background 0.2s',
};

const outlined: CSSProperties = {
  ...buttonBase,
  background: 'transparent',
  color: TEAL,
  border: `2px solid ${TEAL}`,
  transition: 'all 0.2s',
};

export type CardButton = { icon: ReactNode; label: string; onClick: () => void };

type CardScreenProps = {
  name: string;
  headerBackground: string;
  icon: ReactNode;
  title: string;
  text: ReactNode;
  textSpacing: number;
  note: ReactNode;
  primary: CardButton;
  secondary: CardButton;
};

export function CardScreen(props: CardScreenProps) {
  return (
    <div
      data-screen={props.name}
      style={{
        position: 'absolute',
        inset: 0,
        background: '#ffffff',
        zIndex: 100,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        data-role="card"
        style={{
          background: '#ffffff',
          width: '90%',
          maxWidth: 500,
          borderRadius: 12,
          padding: 0,
          border: '1px solid #e0e0e0',
          boxShadow: '0 8px 32px rgba(0, 0, 0, 0.15)',
          overflow: 'hidden',
        }}
      >
        <div
          style={{
            background: props.headerBackground,
            padding: 16,
            display: 'flex',
            flexDirection: 'column',
            alignItems: 'center',
            gap: 8,
          }}
        >
          {props.icon}
          <h2 style={{ fontSize: 20, fontWeight: 600, color: '#ffffff', textAlign: 'center' }}>
            {props.title}
          </h2>
        </div>
        <div
          style={{
            padding: 24,
            display: 'flex',
            flexDirection: 'column',
            alignItems: 'center',
          }}
        >
          <p
            data-role="text"
            style={{
              fontSize: 14,
              color: '#333333',
              textAlign: 'center',
              lineHeight: 1.5,
              marginBottom: props.textSpacing,
            }}
          >
            {props.text}
          </p>
          <div
            data-role="note"
            style={{
              fontSize: 12,
              color: '#666666',
              textAlign: 'center',
              lineHeight: 1.4,
              padding: '10px 16px',
              background: '#f5f5f5',
              borderRadius: 6,
              marginBottom: 20,
            }}
          >
            {props.note}
          </div>
          <div style={{ width: '100%', display: 'flex', gap: 12 }}>
            <HoverButton
              style={filled}
              hoverStyle={{ background: '#0d9488' }}
              onClick={props.primary.onClick}
            >
              {props.primary.icon}
              {props.primary.label}
            </HoverButton>
            <HoverButton
              style={outlined}
              hoverStyle={{ background: TEAL, color: '#ffffff' }}
              onClick={props.secondary.onClick}
            >
              {props.secondary.icon}
              {props.secondary.label}
            </HoverButton>
          </div>
        </div>
      </div>
    </div>
  );
}
