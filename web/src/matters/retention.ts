// Whether recent matters are kept on this machine (the history is on).
import { platform } from "../shell/platform";

export const RETENTION_KEY = "kt.matters.days";

export function historyKept(): boolean {
  const stored = localStorage.getItem(RETENTION_KEY) ?? "";
  const days = ["0", "7", "30", "90"].includes(stored) ? Number(stored) : 30;
  return platform.shell && !platform.mac && days > 0;
}
