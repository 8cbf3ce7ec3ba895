// The user's writing style: a few rules of their own, added to every prompt
// that drafts words for them.
import { stored } from "../../shell/stored_data";

export interface WritingStyle {
  rules: string;
  updated: string;
}

export function writingStyle(): WritingStyle | null {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(stored.writingStyle.name) ?? "null");
    if (typeof value !== "object" || value === null) return null;
    const { rules, updated } = value as Record<string, unknown>;
    if (typeof rules !== "string" || !rules.trim()) return null;
    return { rules, updated: typeof updated === "string" ? updated : "" };
  } catch {
    return null;
  }
}

// What saving did: the style is stored, removed, or (storage refused the
// write) the one before still applies.
export type StyleSave = "saved" | "cleared" | "refused";

// A blank text removes the style.
export function saveWritingStyle(text: string): StyleSave {
  const rules = text.trim();
  try {
    if (!rules) localStorage.removeItem(stored.writingStyle.name);
    else localStorage.setItem(stored.writingStyle.name, JSON.stringify({ rules, updated: new Date().toISOString() }));
  } catch {
    return "refused";
  }
  return rules ? "saved" : "cleared";
}

export function stylePromptOf(style: WritingStyle | null): string {
  return style ? `\n\nFollow my saved writing style:\n${style.rules}` : "";
}

export function stylePrompt(): string {
  return stylePromptOf(writingStyle());
}
