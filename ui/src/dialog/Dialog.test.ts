// @vitest-environment happy-dom
// The dialog frame in a document: its name, the focus it takes and gives back, and what closes
// it.
import { act, createElement, useState, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Dialog, type DialogProps } from './Dialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

// A button that opens the dialog, the way the till's screens open theirs.
function Opener({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return [
    createElement('button', { key: 'b', id: 'opener', onClick: () => setOpen(true) }, 'Abrir'),
    open
      ? createElement(
          'div',
          { key: 'd' },
          dialog(() => setOpen(false)),
        )
      : null,
  ];
}

const frame = (props: Partial<DialogProps>, body: ReactNode = 'Cuerpo') =>
  createElement(Dialog, { title: 'Extras', ...props, children: body });

function render(node: ReactNode) {
  act(() => root.render(node));
}
const click = (element: Element | null) =>
  act(() => {
    (element as HTMLElement).click();
  });
const key = (element: Element, name: string) =>
  act(() => {
    element.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
  });
const box = () => host.querySelector('[role="dialog"]');
const opener = () => host.querySelector('#opener') as HTMLButtonElement;

describe('the dialog frame', () => {
  it('is a named modal dialog in a backdrop, with its title as heading', () => {
    render(frame({ className: 'extras-modal', overlayClassName: 'payment-overlay' }));
    const dialog = box()!;
    expect(dialog.parentElement!.className).toBe('modal-overlay payment-overlay');
    expect(dialog.className).toBe('modal-content extras-modal');
    expect([dialog.getAttribute('aria-modal'), dialog.getAttribute('aria-label')]).toEqual([
      'true',
      'Extras',
    ]);
    expect(dialog.querySelector('h2')!.textContent).toBe('Extras');
  });

  it('a header of its own takes the heading place; the name stays the title', () => {
    render(frame({ title: 'Seleccionar Impresora', header: createElement('h2', null, 'Otro') }));
    expect([...box()!.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(['Otro']);
    expect(box()!.getAttribute('aria-label')).toBe('Seleccionar Impresora');
  });

  it('takes the focus on opening and gives it back to the opener on closing', () => {
    render(
      createElement(Opener, {
        dialog: (close) =>
          frame({ onClose: close }, createElement('button', { onClick: close }, 'Cancelar')),
      }),
    );
    opener().focus();
    click(opener());
    expect(document.activeElement).toBe(box());
    click(box()!.querySelector('button'));
    expect(box()).toBeNull();
    expect(document.activeElement).toBe(opener());
  });

  it('an opener gone from the page while it was open gets no focus and stops nothing', () => {
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    render(frame({}));
    outside.remove();
    expect(() => render(null)).not.toThrow();
    expect(document.activeElement).not.toBe(outside);
  });

  const closers: [string, (dialog: Element) => void][] = [
    ['Escape', (dialog) => key(dialog, 'Escape')],
    ['a click on the backdrop', (dialog) => click(dialog.parentElement)],
  ];

  it.each(closers)('%s closes a dialog that may be dismissed', (_name, act) => {
    const onClose = vi.fn();
    render(frame({ onClose }));
    act(box()!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(closers)('%s leaves a dialog without onClose open', (_name, act) => {
    render(frame({}));
    expect(() => act(box()!)).not.toThrow();
    expect(box()).not.toBeNull();
  });

  it.each<[string, (dialog: Element) => void]>([
    ['another key', (dialog) => key(dialog, 'Enter')],
    ['a click inside the box', (dialog) => click(dialog.querySelector('p'))],
  ])('%s does not close it', (_name, act) => {
    const onClose = vi.fn();
    render(frame({ onClose }, createElement('p', null, 'Dentro')));
    act(box()!);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('Escape in a dialog opened over another closes only the one holding the focus', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(frame({ onClose: outer }));
    render(frame({ onClose: outer }, frame({ title: 'Interior', onClose: inner })));
    const innerBox = host.querySelector('[aria-label="Interior"]')!;
    expect(document.activeElement).toBe(innerBox);
    key(innerBox, 'Escape');
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([1, 0]);
  });
});
