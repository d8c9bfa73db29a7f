// Pressing on an element marked with the drag-region attribute (not on its children, so the
// buttons inside a title bar stay buttons) moves the window.
import { transport } from './transport';

export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

export function installDragRegion(doc: Document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (!target || !target.hasAttribute?.(DRAG_REGION_ATTRIBUTE)) return;
    event.preventDefault();
    transport().startDragging();
  };
  doc.addEventListener('mousedown', onMouseDown);
  return () => doc.removeEventListener('mousedown', onMouseDown);
}
