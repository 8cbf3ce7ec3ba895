// The window's title names what the lawyer is working on, as every desktop
// program's does: with Word open beside us, the task switcher and the window
// list tell the two apart by it. What the subject is (a matter, the attached
// document) is known above the shell; it is handed in once at boot.
import { call } from "../platform/commands";
import { inShell } from "../platform/bridge";

const PROGRAM = "Kestrium";

let subjectNow: () => string | null = () => null;
let shown: string | null = null;

export function nameWindowBy(subject: () => string | null): void {
  subjectNow = subject;
}

// Cheap to call after anything that may change the subject: the host is
// asked only when the name changes.
export function refreshWindowTitle(): void {
  // A matter read back from a damaged history may name itself in another
  // shape: the screen it is on still shows, under the program's name.
  const named: unknown = subjectNow();
  const subject = (typeof named === "string" && named.trim()) || null;
  if (subject === shown) return;
  shown = subject;
  // The host cleans the name for its title bar; the page's own title is only
  // ever read as text.
  document.title = subject ? `${subject} \u2014 ${PROGRAM}` : PROGRAM;
  if (inShell()) void call("set_window_title", { title: subject ?? "" }).catch(() => {});
}
