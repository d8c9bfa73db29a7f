// The one dialog frame: a dimmed backdrop holding a box that is named for assistive technology,
// takes the focus while it is open and hands it back to the element that had it.
import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';

import './Dialog.css';

export type DialogProps = {
  // The dialog's accessible name, shown as its heading unless `header` takes the heading's place.
  title: string;
  // What a click on the backdrop and the Escape key do; a dialog without it stays open until
  // one of its own buttons closes it.
  onClose?: () => void;
  // Classes of the box besides "modal-content", and of the backdrop besides "modal-overlay".
  className?: string;
  overlayClassName?: string;
  header?: ReactNode;
  children: ReactNode;
};

const withClass = (base: string, extra: string | undefined) => (extra ? `${base} ${extra}` : base);

export function Dialog({
  title,
  onClose,
  className,
  overlayClassName,
  header,
  children,
}: DialogProps) {
  const box = useRef<HTMLDivElement>(null);

  // A layout effect, so that the focus is in the box before the first paint, and so that one
  // dialog handing over to the next gives the focus back before the next one takes it.
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus({ preventScroll: true });
    return () => {
      if (opener?.isConnected) opener.focus({ preventScroll: true });
    };
  }, []);

  // On the box, not the document: with one dialog opened over another only the one holding the
  // focus closes.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !onClose) return;
    event.stopPropagation();
    onClose();
  };

  return (
    <div className={withClass('modal-overlay', overlayClassName)} onClick={onClose}>
      <div
        ref={box}
        className={withClass('modal-content', className)}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        {header ?? <h2>{title}</h2>}
        {children}
      </div>
    </div>
  );
}
