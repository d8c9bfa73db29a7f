// Whether the cloud admin service answers its health check: one check at a time, each bounded
// by a time limit on the response head, started at mount, periodically and on network events.
import type { Logger } from '../log';

export const HEALTH_CHECK_PATH = '/trpc/appSettingsRouter.healthCheck';
export const CHECK_TIME_LIMIT_MS = 7000;
export const CHECK_PERIOD_MS = 30_000;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The service is up only when it says so in this exact shape: a captive portal or a proxy error
// page may well answer 200.
export function isHealthyBody(body: unknown): boolean {
  if (!isObject(body) || !isObject(body.result)) return false;
  const data = body.result.data;
  return isObject(data) && data.status === 'ok';
}

export type CheckerDeps = {
  fetch: (url: string, init: { signal: AbortSignal }) => Promise<Response>;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
  log: Logger;
  setOnline: (online: boolean) => void;
  setChecking: (checking: boolean) => void;
};

export class ConnectivityChecker {
  private inFlight: AbortController | null = null;

  constructor(
    private readonly baseUrl: string,
    private readonly deps: CheckerDeps,
  ) {}

  // A new check always wins: the one before it is aborted, so at most one request is out.
  async checkServer(manual: boolean): Promise<boolean> {
    const { log } = this.deps;
    this.inFlight?.abort();
    const url = this.baseUrl + HEALTH_CHECK_PATH;
    log.info('🔍 Checking server:', url, manual ? '(manual)' : '(auto)');
    const controller = new AbortController();
    this.inFlight = controller;
    const timer = this.deps.setTimer(() => controller.abort(), CHECK_TIME_LIMIT_MS);
    let reachable = false;
    try {
      const response = await this.deps.fetch(url, { signal: controller.signal });
      // The limit is on the head only: a slow body from a live service is still an answer.
      this.deps.clearTimer(timer);
      if (response.status >= 200 && response.status <= 299) {
        const body: unknown = await response.json();
        reachable = isHealthyBody(body);
        log.info('🌐 Health check:', reachable ? 'OK' : 'FAILED', body);
      } else {
        log.info('🌐 Health check failed - HTTP', response.status);
      }
    } catch (error) {
      reachable = false;
      if (controller.signal.aborted) {
        log.info('🛑 Check timeout/abortado - sin conexión');
      } else {
        log.info('🌐 Health check error:', error);
      }
    } finally {
      this.deps.clearTimer(timer);
      this.deps.setOnline(reachable);
      if (manual) {
        log.info('🏁 Check complete, setting isChecking=false');
        this.deps.setChecking(false);
      }
      if (this.inFlight === controller) this.inFlight = null;
    }
    return reachable;
  }

  recheckNow(): Promise<boolean> {
    this.deps.log.info('🔄 Forzando re-check de conexión');
    this.deps.setChecking(true);
    return this.checkServer(true);
  }

  abortInFlight(): void {
    this.inFlight?.abort();
  }
}

export type MonitorHost = {
  addEventListener: (type: 'online' | 'offline', fn: () => void) => void;
  removeEventListener: (type: 'online' | 'offline', fn: () => void) => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (timer: unknown) => void;
};

// Mount-time wiring of the checker; returns the unmount.
export function startMonitor(
  checker: ConnectivityChecker,
  host: MonitorHost,
  log: Logger,
  setOnline: (online: boolean) => void,
): () => void {
  void checker.checkServer(true);
  const period = host.setInterval(() => void checker.checkServer(false), CHECK_PERIOD_MS);
  const onOnline = () => {
    log.info('📶 Evento online detectado');
    void checker.checkServer(false);
  };
  const onOffline = () => {
    log.info('📵 Evento offline detectado');
    setOnline(false);
  };
  host.addEventListener('online', onOnline);
  host.addEventListener('offline', onOffline);
  return () => {
    host.clearInterval(period);
    host.removeEventListener('online', onOnline);
    host.removeEventListener('offline', onOffline);
    checker.abortInFlight();
  };
}
