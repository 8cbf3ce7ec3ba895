// Handing text and exported files to the user: the clipboard and the desktop's
// own programs here, the share sheet on phones.
import { call } from "../platform/commands";
import { platform } from "./platform";

export async function copyText(text: string): Promise<"copied" | "shared"> {
  if (!platform.desktop && navigator.share) {
    await navigator.share({ text });
    return "shared";
  }
  await navigator.clipboard.writeText(text);
  return "copied";
}

// A file URL from write_export, opened in its default application.
export async function deliverExport(url: string, _mimeType: string, _title: string): Promise<void> {
  await call("open_export", { url });
}

export async function revealExport(url: string): Promise<void> {
  await call("reveal_export", { url });
}

// Where a file was saved, named as the user sees it: the file's name and its
// folder's, from the file URL the host answered with (the save dialog may
// have changed both). Null for anything that is not a file URL.
export function savedFileName(url: string): { file: string; folder: string } | null {
  let path: string;
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== "file:") return null;
    path = parsed.pathname;
  } catch {
    return null;
  }
  const decode = (segment: string) => {
    try {
      return decodeURIComponent(segment);
    } catch {
      return segment;
    }
  };
  const segments = path.split("/").filter(Boolean).map(decode);
  const file = segments.at(-1);
  if (!file) return null;
  return { file, folder: segments.at(-2) ?? "" };
}

export function savedFileLine(url: string): string {
  const saved = savedFileName(url);
  if (!saved) return "";
  return saved.folder ? `Saved as “${saved.file}” in ${saved.folder}.` : `Saved as “${saved.file}”.`;
}
