// Icons drawn inline: an emoji depends on a colour-emoji font, which many
// desktops lack, and then shows as an empty box.
import { trustedMarkup, type Markup } from "./markup";

function icon(paths: string, size = 18): Markup {
  return trustedMarkup(
    `<svg class="icon" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ` +
      `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${paths}</svg>`,
  );
}

export const closeIcon = icon('<path d="M6 6l12 12M18 6L6 18"/>');
export const sendIcon = icon('<path d="M5 12h14M13 6l6 6-6 6"/>', 22);
export const chevron = icon('<path d="M9 6l6 6-6 6"/>', 16);
export const documentIcon = icon('<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M9 13h6M9 17h6"/>', 16);
export const lockIcon = icon('<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>', 14);
