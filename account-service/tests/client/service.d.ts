// Types for the TypeScript suites that start the service and stand-ins.
export const publishableKey: string;
export function startStandInProvider(
  key: string,
  extraArgs?: string[],
): Promise<{ origin: string; stop(): Promise<void> }>;
export function startAccountService(options?: {
  upstreamUrl?: string;
  upstreamKey?: string;
  port?: number;
}): Promise<{ url: string; dataFolder: string; stop(): Promise<void> }>;
export function latestCode(dataFolder: string, email: string): string;
export function totpCode(base32Secret: string, at?: number): string;
