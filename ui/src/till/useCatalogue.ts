// The till view's catalogue, asked for once when the view opens.
import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

import { buildCatalogue, type TillMenu } from './catalogue';
import { tillCommands } from './tillCommands';

export type Catalogue =
  { status: 'loading' } | { status: 'ready'; menus: TillMenu[] } | { status: 'failed' };

// One call per opened view, even where strict mode runs effects twice: the reply is shared by
// both runs, and each run drops it once it has been cleaned up. The answer is rendered as it
// comes: left to the scheduler, a frame of the sliding drawer would paint the loading screen
// once more first, and a frame while it slides takes tens of milliseconds.
export function useCatalogue(): Catalogue {
  const [catalogue, setCatalogue] = useState<Catalogue>({ status: 'loading' });
  const request = useRef<Promise<TillMenu[]> | null>(null);
  useEffect(() => {
    if (!request.current) {
      request.current = tillCommands().menusWithSections().then(buildCatalogue);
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
