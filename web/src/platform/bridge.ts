// The page's way to the native host: commands, typed channels and host
// events. In the desktop shell the host injects `window.__KESTRIUM__` before
// any page script runs; its absence means the page runs in a plain browser.

export interface ChannelHandle {
  readonly __channel__: number;
  close(): void;
}

export interface HostEvent<T> {
  event: string;
  payload: T;
}

// What the installation set, read once at start (every field optional: an
// older host or a plain build sends none).
export interface HostSettings {
  accountServiceUrl?: string;
}

interface HostBridge {
  settings?: HostSettings;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  channel(onMessage: (message: unknown) => void): ChannelHandle;
  listen(event: string, callback: (event: HostEvent<unknown>) => void): () => void;
}

declare global {
  interface Window {
    __KESTRIUM__?: HostBridge;
  }
}

export const NOT_IN_SHELL = "This needs the Kestrium desktop app.";

function host(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__KESTRIUM__;
}

export function inShell(): boolean {
  return host() !== undefined;
}

export function hostSettings(): HostSettings {
  return host()?.settings ?? {};
}

// Calls a native command. Resolves with its JSON result; rejects with the
// command's one message, a string shown to the user as it stands.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = host();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  return bridge.invoke(cmd, args) as Promise<T>;
}

// A typed channel to pass as a command argument; the host sends messages on
// it in order. Close it once the command has settled.
export class Channel<T> {
  onmessage: (message: T) => void = () => {};
  private readonly handle: ChannelHandle | undefined;

  constructor() {
    this.handle = host()?.channel((message) => this.onmessage(message as T));
  }

  close(): void {
    this.handle?.close();
  }

  // How the channel crosses the bridge inside a command's arguments.
  toJSON(): { __channel__: number } {
    if (!this.handle) throw new Error(NOT_IN_SHELL);
    return { __channel__: this.handle.__channel__ };
  }
}

// Subscribes to a host event; resolves with the function that unsubscribes.
export async function listen<T>(event: string, callback: (event: HostEvent<T>) => void): Promise<() => void> {
  const bridge = host();
  if (!bridge) return () => {};
  return bridge.listen(event, callback as (event: HostEvent<unknown>) => void);
}
