// Outside addresses open in the user's own browser (or authenticator app),
// never inside the app's window.
import { call } from "../platform/commands";
import { platform } from "./platform";

export async function openExternal(url: string): Promise<void> {
  if (platform.shell) {
    await call("plugin:opener|open_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener");
}

export function wireExternalLinks(): void {
  document.addEventListener("click", (event) => {
    const link = (event.target as Element | null)?.closest?.("a[data-open]");
    if (!(link instanceof HTMLAnchorElement)) return;
    event.preventDefault();
    void openExternal(link.href).catch(() => {});
  });
}
