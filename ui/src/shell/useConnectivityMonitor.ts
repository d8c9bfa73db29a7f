// The React face of the connectivity checker: isOnline, isChecking and recheckNow.
import { useCallback, useEffect, useRef, useState } from 'react';

import { shellLog } from '../log';
import { ConnectivityChecker, startMonitor } from './connectivity';

export function useConnectivityMonitor(baseUrl: string) {
  const [isOnline, setOnline] = useState(true);
  const [isChecking, setChecking] = useState(true);
  const checkerRef = useRef<ConnectivityChecker | null>(null);

  useEffect(() => {
    const checker = new ConnectivityChecker(baseUrl, {
      fetch: (url, init) => fetch(url, init),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      log: shellLog,
      setOnline,
      setChecking,
    });
    checkerRef.current = checker;
    const stop = startMonitor(
      checker,
      {
        addEventListener: (type, fn) => window.addEventListener(type, fn),
        removeEventListener: (type, fn) => window.removeEventListener(type, fn),
        setInterval: (fn, ms) => setInterval(fn, ms),
        clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
      },
      shellLog,
      setOnline,
    );
    return () => {
      stop();
      if (checkerRef.current === checker) checkerRef.current = null;
    };
  }, [baseUrl]);

  const recheckNow = useCallback(async () => {
    const checker = checkerRef.current;
    return checker ? checker.recheckNow() : false;
  }, []);

  return { isOnline, isChecking, recheckNow };
}
