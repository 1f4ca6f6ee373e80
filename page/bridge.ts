// The only module that touches the host's bridge object. Everything else
// imports these functions, so tests replace one module to fake the host.

type Unlisten = () => void;

interface HostBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  startDragging(): Promise<void>;
}

declare global {
  interface Window {
    toviBridge?: HostBridge;
  }
}

// Read once: a page either runs inside the host for its whole life or never.
const host: HostBridge | undefined = typeof window !== 'undefined' ? window.toviBridge : undefined;

export const insideHost: boolean = host !== undefined;

function bridge(): HostBridge {
  if (host === undefined) throw new Error('not running inside Tovi');
  return host;
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  try {
    return bridge().listen(event, handler as (payload: unknown) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function startDragging(): Promise<void> {
  try {
    return bridge().startDragging();
  } catch (error) {
    return Promise.reject(error);
  }
}
