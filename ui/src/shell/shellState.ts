// The shell's decisions as pure functions of its values: the reaction after each change, the
// user actions, which layers show and what the title bar says. AppShell only applies them.

export type ShellFlags = {
  retryCount: number;
  showOfflineTPV: boolean;
  isLoadingWebview: boolean;
  wasOffline: boolean;
  showConnectionRestoredModal: boolean;
  userChoseOffline: boolean;
};

export type ShellValues = ShellFlags & { isOnline: boolean; isChecking: boolean };

export const initialFlags: ShellFlags = {
  retryCount: 0,
  showOfflineTPV: false,
  isLoadingWebview: false,
  wasOffline: false,
  showConnectionRestoredModal: false,
  userChoseOffline: false,
};

export type Effect = 'createWebview' | 'closeWebview';
export type LogLine = { text: string; values?: unknown[] };
export type Step = { logs: LogLine[]; patch: Partial<ShellFlags>; effects: Effect[] };

const step = (logs: LogLine[], patch: Partial<ShellFlags> = {}, effects: Effect[] = []): Step => ({
  logs,
  patch,
  effects,
});

// Runs after every render in which the connection or one of the shell's view flags changed.
export function shellReaction(s: ShellValues, webviewHeld: boolean): Step {
  const logs: LogLine[] = [
    {
      text: '📊 Estado actual:',
      values: [
        {
          isOnline: s.isOnline,
          isChecking: s.isChecking,
          showOfflineTPV: s.showOfflineTPV,
          wasOffline: s.wasOffline,
          userChoseOffline: s.userChoseOffline,
          showConnectionRestoredModal: s.showConnectionRestoredModal,
        },
      ],
    },
  ];
  if (s.isChecking) {
    logs.push({ text: '⏳ Aún verificando...' });
    return step(logs);
  }
  if (s.showConnectionRestoredModal) {
    logs.push({ text: '🔄 Modal de reconexión abierto - esperando decisión' });
    return step(logs);
  }
  if (s.showOfflineTPV) {
    logs.push({ text: '📴 Usuario en modo offline TPV' });
    const effects: Effect[] = webviewHeld ? ['closeWebview'] : [];
    if (s.isOnline && !s.userChoseOffline) {
      logs.push({
        text: '🔄 Conexión restaurada mientras estaba en TPV offline - mostrando modal',
      });
      return step(logs, { showConnectionRestoredModal: true }, effects);
    }
    return step(logs, {}, effects);
  }
  if (!s.isOnline) {
    logs.push({ text: '⚠️ Sin conexión' });
    const effects: Effect[] = webviewHeld ? ['closeWebview'] : [];
    return step(logs, s.wasOffline ? {} : { wasOffline: true }, effects);
  }
  const patch: Partial<ShellFlags> = {};
  if (s.wasOffline) {
    logs.push({ text: '✅ Conexión restaurada - reseteando estado' });
    patch.wasOffline = false;
    patch.retryCount = 0;
  }
  if (!webviewHeld) {
    logs.push({ text: '✅ Conexión OK - creando webview' });
    return step(logs, patch, ['createWebview']);
  }
  return step(logs, patch);
}

// Title-bar reload. Inside the till it only leaves the till and lets the reaction decide.
export function reloadShell(s: ShellValues): Step {
  const logs = [{ text: '🔄 Manual refresh requested' }];
  if (s.showOfflineTPV) return step(logs, { showOfflineTPV: false });
  return step(logs, { isLoadingWebview: true }, ['closeWebview', 'createWebview']);
}

export function toggleOfflineTill(s: ShellValues): Step {
  const logs = [{ text: 'Toggling offline TPV mode' }];
  if (s.showOfflineTPV) {
    return step(logs, { showOfflineTPV: false, userChoseOffline: false, wasOffline: false }, [
      'createWebview',
    ]);
  }
  return step(logs, { showOfflineTPV: true, userChoseOffline: true }, ['closeWebview']);
}

export function retryStarted(s: ShellValues): Step {
  const n = s.retryCount + 1;
  return step([{ text: '🔄 Retrying connection (attempt', values: [n, ')'] }], { retryCount: n });
}

export function retryAnswered(reachable: boolean): Step {
  if (!reachable) return step([]);
  return step([{ text: '✅ Retry exitoso - reseteando estados' }], {
    wasOffline: false,
    retryCount: 0,
  });
}

export function offlineModeChosen(): Step {
  return step([], { showOfflineTPV: true });
}

export function goOnlineChosen(): Step {
  return step(
    [{ text: 'Usuario eligió ir a Tavolerina online' }],
    {
      showConnectionRestoredModal: false,
      wasOffline: false,
      userChoseOffline: false,
      showOfflineTPV: false,
    },
    ['createWebview'],
  );
}

export function stayOfflineChosen(): Step {
  return step([{ text: 'Usuario eligió seguir offline' }], {
    showConnectionRestoredModal: false,
    wasOffline: false,
    userChoseOffline: true,
    showOfflineTPV: true,
  });
}

export type Layers = {
  loadingMessage: string | null;
  noConnection: boolean;
  connectionRestored: boolean;
  offlineTill: boolean;
};

export const CHECKING_MESSAGE = 'Verificando conexión...';
export const LOADING_MESSAGE = 'Cargando Tavolerina...';

export function visibleLayers(s: ShellValues): Layers {
  const loading =
    (s.isChecking || s.isLoadingWebview) && !s.showOfflineTPV && !s.showConnectionRestoredModal;
  return {
    loadingMessage: loading ? (s.isChecking ? CHECKING_MESSAGE : LOADING_MESSAGE) : null,
    noConnection: !s.isChecking && !s.isOnline && !s.showOfflineTPV,
    connectionRestored: s.showConnectionRestoredModal,
    offlineTill: s.showOfflineTPV,
  };
}

export function titleCaption(s: ShellValues): string {
  if (s.showOfflineTPV) return 'Tavolerina - TPV Offline';
  if (!s.isOnline && !s.isChecking) return 'Tavolerina (Sin conexión)';
  return 'Tavolerina ';
}
