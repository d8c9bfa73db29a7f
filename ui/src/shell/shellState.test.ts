import { describe, expect, it } from 'vitest';

import {
  goOnlineChosen,
  initialFlags,
  offlineModeChosen,
  reloadShell,
  retryAnswered,
  retryStarted,
  shellReaction,
  stayOfflineChosen,
  titleCaption,
  toggleOfflineTill,
  visibleLayers,
  type ShellValues,
} from './shellState';

const base: ShellValues = { ...initialFlags, isOnline: true, isChecking: false };
const v = (over: Partial<ShellValues>): ShellValues => ({ ...base, ...over });
const texts = (s: { logs: { text: string }[] }) => s.logs.map((l) => l.text);

describe('shellReaction', () => {
  const cases: {
    name: string;
    values: ShellValues;
    held: boolean;
    last: string;
    patch: object;
    effects: string[];
  }[] = [
    {
      name: 'still checking',
      values: v({ isChecking: true, isOnline: false }),
      held: true,
      last: '⏳ Aún verificando...',
      patch: {},
      effects: [],
    },
    {
      name: 'dialog open',
      values: v({ showConnectionRestoredModal: true, isOnline: false }),
      held: true,
      last: '🔄 Modal de reconexión abierto - esperando decisión',
      patch: {},
      effects: [],
    },
    {
      name: 'till by choice, online',
      values: v({ showOfflineTPV: true, userChoseOffline: true }),
      held: false,
      last: '📴 Usuario en modo offline TPV',
      patch: {},
      effects: [],
    },
    {
      name: 'till by choice, web view still held',
      values: v({ showOfflineTPV: true, userChoseOffline: true }),
      held: true,
      last: '📴 Usuario en modo offline TPV',
      patch: {},
      effects: ['closeWebview'],
    },
    {
      name: 'till for lack of connection, back online',
      values: v({ showOfflineTPV: true }),
      held: false,
      last: '🔄 Conexión restaurada mientras estaba en TPV offline - mostrando modal',
      patch: { showConnectionRestoredModal: true },
      effects: [],
    },
    {
      name: 'till for lack of connection, still offline',
      values: v({ showOfflineTPV: true, isOnline: false }),
      held: false,
      last: '📴 Usuario en modo offline TPV',
      patch: {},
      effects: [],
    },
    {
      name: 'offline with web view',
      values: v({ isOnline: false }),
      held: true,
      last: '⚠️ Sin conexión',
      patch: { wasOffline: true },
      effects: ['closeWebview'],
    },
    {
      name: 'offline again',
      values: v({ isOnline: false, wasOffline: true }),
      held: false,
      last: '⚠️ Sin conexión',
      patch: {},
      effects: [],
    },
    {
      name: 'online first time',
      values: v({}),
      held: false,
      last: '✅ Conexión OK - creando webview',
      patch: {},
      effects: ['createWebview'],
    },
    {
      name: 'back after outage',
      values: v({ wasOffline: true, retryCount: 3 }),
      held: false,
      last: '✅ Conexión OK - creando webview',
      patch: { wasOffline: false, retryCount: 0 },
      effects: ['createWebview'],
    },
    {
      name: 'online with web view',
      values: v({}),
      held: true,
      last: '📊 Estado actual:',
      patch: {},
      effects: [],
    },
  ];
  it.each(cases)('$name', ({ values, held, last, patch, effects }) => {
    const s = shellReaction(values, held);
    expect(s.logs[0].text).toBe('📊 Estado actual:');
    expect(Object.keys(s.logs[0].values![0] as object).sort()).toEqual([
      'isChecking',
      'isOnline',
      'showConnectionRestoredModal',
      'showOfflineTPV',
      'userChoseOffline',
      'wasOffline',
    ]);
    expect(texts(s).at(-1)).toBe(last);
    expect(s.patch).toEqual(patch);
    expect(s.effects).toEqual(effects);
  });

  it('restored after an outage logs the reset before creating', () => {
    expect(texts(shellReaction(v({ wasOffline: true }), false)).slice(1)).toEqual([
      '✅ Conexión restaurada - reseteando estado',
      '✅ Conexión OK - creando webview',
    ]);
  });
});

describe('user actions', () => {
  it('reload inside the till only leaves the till', () => {
    const s = reloadShell(v({ showOfflineTPV: true, userChoseOffline: true }));
    expect(s.patch).toEqual({ showOfflineTPV: false });
    expect(s.effects).toEqual([]);
  });

  it('reload elsewhere closes and recreates, whatever the connection', () => {
    const s = reloadShell(v({ isOnline: false }));
    expect(texts(s)).toEqual(['🔄 Manual refresh requested']);
    expect(s.patch).toEqual({ isLoadingWebview: true });
    expect(s.effects).toEqual(['closeWebview', 'createWebview']);
  });

  it('toggle into the till is a choice; out of it clears the offline marks', () => {
    const into = toggleOfflineTill(v({}));
    expect(into.patch).toEqual({ showOfflineTPV: true, userChoseOffline: true });
    expect(into.effects).toEqual(['closeWebview']);
    const out = toggleOfflineTill(
      v({ showOfflineTPV: true, userChoseOffline: true, wasOffline: true, retryCount: 4 }),
    );
    expect(out.patch).toEqual({
      showOfflineTPV: false,
      userChoseOffline: false,
      wasOffline: false,
    });
    expect(out.effects).toEqual(['createWebview']);
  });

  it('retry counts past five and resets only on success', () => {
    let values = v({ isOnline: false });
    for (let i = 0; i < 7; i++) values = { ...values, ...retryStarted(values).patch };
    expect(values.retryCount).toBe(7);
    expect(retryStarted(values).logs[0].values).toEqual([8, ')']);
    expect(retryAnswered(false).patch).toEqual({});
    expect(retryAnswered(true).patch).toEqual({ wasOffline: false, retryCount: 0 });
  });

  it('the no-connection till button leaves the choice flag alone', () => {
    expect(offlineModeChosen().patch).toEqual({ showOfflineTPV: true });
  });

  it('dialog buttons', () => {
    const go = goOnlineChosen();
    expect(go.patch).toEqual({
      showConnectionRestoredModal: false,
      wasOffline: false,
      userChoseOffline: false,
      showOfflineTPV: false,
    });
    expect(go.effects).toEqual(['createWebview']);
    expect(stayOfflineChosen().patch).toEqual({
      showConnectionRestoredModal: false,
      wasOffline: false,
      userChoseOffline: true,
      showOfflineTPV: true,
    });
  });

  it('after "Seguir Offline" a later return of the connection does not reopen the dialog', () => {
    const stayed = v({ ...stayOfflineChosen().patch, isOnline: true });
    expect(shellReaction(stayed, false).patch).toEqual({});
  });
});

describe('visibleLayers and caption', () => {
  const cases: { name: string; values: ShellValues; layers: object; caption: string }[] = [
    {
      name: 'checking',
      values: v({ isChecking: true }),
      layers: {
        loadingMessage: 'Verificando conexión...',
        noConnection: false,
        connectionRestored: false,
        offlineTill: false,
      },
      caption: 'Tavolerina ',
    },
    {
      name: 'loading the admin page',
      values: v({ isLoadingWebview: true }),
      layers: {
        loadingMessage: 'Cargando Tavolerina...',
        noConnection: false,
        connectionRestored: false,
        offlineTill: false,
      },
      caption: 'Tavolerina ',
    },
    {
      name: 'no connection over loading',
      values: v({ isOnline: false, isLoadingWebview: true }),
      layers: {
        loadingMessage: 'Cargando Tavolerina...',
        noConnection: true,
        connectionRestored: false,
        offlineTill: false,
      },
      caption: 'Tavolerina (Sin conexión)',
    },
    {
      name: 'offline while checking',
      values: v({ isOnline: false, isChecking: true }),
      layers: {
        loadingMessage: 'Verificando conexión...',
        noConnection: false,
        connectionRestored: false,
        offlineTill: false,
      },
      caption: 'Tavolerina ',
    },
    {
      name: 'till',
      values: v({ isOnline: false, showOfflineTPV: true, isChecking: true }),
      layers: {
        loadingMessage: null,
        noConnection: false,
        connectionRestored: false,
        offlineTill: true,
      },
      caption: 'Tavolerina - TPV Offline',
    },
    {
      name: 'dialog over till',
      values: v({
        showOfflineTPV: true,
        showConnectionRestoredModal: true,
        isLoadingWebview: true,
      }),
      layers: {
        loadingMessage: null,
        noConnection: false,
        connectionRestored: true,
        offlineTill: true,
      },
      caption: 'Tavolerina - TPV Offline',
    },
  ];
  it.each(cases)('$name', ({ values, layers, caption }) => {
    expect(visibleLayers(values)).toEqual(layers);
    expect(titleCaption(values)).toBe(caption);
  });
});
