// How long recent matters are kept on this machine, and whether the history
// is kept at all.
import { platform } from "./platform";
import { stored } from "./stored_data";

export const RETENTION_CHOICES = ["7", "30", "90", "0"] as const;
export const DEFAULT_RETENTION_DAYS = 30;

// Any value the settings never offer counts as the default, so a stray or
// hand-edited value neither turns the history off nor keeps matters longer.
export function retentionDaysOf(stored: string | null): number {
  return stored !== null && (RETENTION_CHOICES as readonly string[]).includes(stored)
    ? Number(stored)
    : DEFAULT_RETENTION_DAYS;
}

export function retentionDays(): number {
  try {
    return retentionDaysOf(localStorage.getItem(stored.retention.name));
  } catch {
    return DEFAULT_RETENTION_DAYS;
  }
}

export function historyKept(): boolean {
  return platform.shell && !platform.mac && retentionDays() > 0;
}
