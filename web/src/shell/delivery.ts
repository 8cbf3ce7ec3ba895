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
