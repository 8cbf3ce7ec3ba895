// A matter as the tests need it: a thread with one asked turn, whatever else
// the case changes.
import type { Thread, Turn } from "../src/matters/threads";

export function turnOf(overrides: Partial<Turn> = {}): Turn {
  return { question: "q", answer: "", details: "", choice: null, kind: "ask", ...overrides };
}

export function threadOf(overrides: Partial<Thread> = {}): Thread {
  return {
    id: 1,
    title: "Matter",
    attachment: null,
    extras: [],
    playbookId: null,
    useStarter: false,
    docTypeId: null,
    client: null,
    lastOpened: 0,
    turns: [turnOf()],
    ...overrides,
  };
}
