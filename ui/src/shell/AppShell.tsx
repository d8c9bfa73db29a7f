// The root of the page: title bar over a content area that follows the connection to the cloud
// admin service and the user's choices.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

import { ENVIRONMENT, TITLE_BAR_HEIGHT } from '../config';
import { Webview } from '../desktop/webview';
import { getCurrentWindow } from '../desktop/window';
import { shellLog } from '../log';
import { ConnectionRestoredDialog } from '../screens/ConnectionRestoredDialog';
import { LoadingScreen } from '../screens/LoadingScreen';
import { NoConnectionScreen } from '../screens/NoConnectionScreen';
import { OfflineTill } from '../till/OfflineTill';
import { AdminWebviewController } from './adminWebview';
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
  type ShellFlags,
  type Step,
} from './shellState';
import { TitleBar } from './TitleBar';
import { useConnectivityMonitor } from './useConnectivityMonitor';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function AppShell() {
  const { isOnline, isChecking, recheckNow } = useConnectivityMonitor(ENVIRONMENT.PRODUCTION);
  const [flags, setFlags] = useState<ShellFlags>(initialFlags);
  const values = { ...flags, isOnline, isChecking };

  const controllerRef = useRef<AdminWebviewController | null>(null);
  if (!controllerRef.current) {
    controllerRef.current = new AdminWebviewController(ENVIRONMENT.PRODUCTION, {
      currentWindow: getCurrentWindow,
      createWebview: (win, label, options) => new Webview(win, label, options),
      now: () => Date.now(),
      sleep,
      later: (fn, ms) => void setTimeout(fn, ms),
      setLoading: (loading) => setFlags((f) => ({ ...f, isLoadingWebview: loading })),
      log: shellLog,
    });
  }
  const controller = controllerRef.current;

  const apply = useCallback(
    (s: Step): Promise<void> => {
      for (const line of s.logs) shellLog.info(line.text, ...(line.values ?? []));
      if (Object.keys(s.patch).length > 0) setFlags((f) => ({ ...f, ...s.patch }));
      const runs = s.effects.map((effect) =>
        effect === 'closeWebview' ? controller.close() : controller.create(),
      );
      // Effects start in order; only the creation is ever awaited by a caller.
      return runs.length > 0 ? runs[runs.length - 1] : Promise.resolve();
    },
    [controller],
  );

  // Before paint, so the step from the check to the loading of the admin page never shows an
  // empty content area for a frame.
  useLayoutEffect(() => {
    void apply(shellReaction(values, controller.held));
    // The reaction watches exactly these values; the loading flag and the handle are left out.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [
    isOnline,
    isChecking,
    flags.showOfflineTPV,
    flags.wasOffline,
    flags.showConnectionRestoredModal,
    flags.userChoseOffline,
  ]);

  // A creation still waiting is called off when the connection drops or the till opens.
  useEffect(() => {
    if (!isOnline) controller.cancelPending();
  }, [isOnline, controller]);
  useEffect(() => {
    if (flags.showOfflineTPV) controller.cancelPending();
  }, [flags.showOfflineTPV, controller]);

  useEffect(() => {
    const onResize = () => controller.resize();
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      controller.cleanup();
    };
  }, [controller]);

  const retryConnection = async () => {
    void apply(retryStarted(values));
    const reachable = await recheckNow();
    void apply(retryAnswered(reachable));
  };

  const layers = visibleLayers(values);
  const win = getCurrentWindow();

  return (
    <div
      data-role="app-shell"
      style={{
        position: 'fixed',
        top: 0,
        left: 0,
        width: '100vw',
        height: '100vh',
        margin: 0,
        padding: 0,
        border: 'none',
        outline: 'none',
        overflow: 'hidden',
        display: 'flex',
        flexDirection: 'column',
      }}
    >
      <TitleBar
        caption={titleCaption(values)}
        isChecking={isChecking}
        showOfflineTPV={flags.showOfflineTPV}
        onReload={() => void apply(reloadShell(values))}
        onToggleOffline={() => void apply(toggleOfflineTill(values))}
        onMinimize={() => void win.minimize()}
        onClose={() => void win.close()}
      />
      <div
        data-role="content"
        style={{
          flex: 1,
          width: '100%',
          height: `calc(100vh - ${TITLE_BAR_HEIGHT}px)`,
          overflow: 'hidden',
          background: 'white',
          position: 'relative',
        }}
      >
        {layers.loadingMessage !== null && <LoadingScreen message={layers.loadingMessage} />}
        {layers.noConnection && (
          <NoConnectionScreen
            retryCount={flags.retryCount}
            onRetry={() => void retryConnection()}
            onOfflineMode={() => void apply(offlineModeChosen())}
          />
        )}
        {layers.connectionRestored && (
          <ConnectionRestoredDialog
            onGoOnline={() => void apply(goOnlineChosen())}
            onStayOffline={() => void apply(stayOfflineChosen())}
          />
        )}
        {layers.offlineTill && (
          <div style={{ position: 'absolute', inset: 0, zIndex: 10 }}>
            <OfflineTill />
          </div>
        )}
      </div>
    </div>
  );
}
