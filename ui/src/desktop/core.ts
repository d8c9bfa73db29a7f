// Desktop commands and events for the pages.
import { errorText, transport } from './transport';

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport()
    .invoke(cmd, args)
    .then(
      (value) => value as T,
      (error: unknown) => Promise.reject(errorText(error)),
    );
}

export type UnlistenFn = () => void;

export function listen<T = unknown>(event: string, handler: (payload: T) => void): UnlistenFn {
  return transport().listen(event, (payload) => handler(payload as T));
}
