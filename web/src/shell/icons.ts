// Icons drawn inline: an emoji depends on a colour-emoji font, which many
// desktops lack, and then shows as an empty box.
import { trustedMarkup, type Markup } from "./markup";

function svg(paths: string, size: number): string {
  return (
    `<svg class="icon" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ` +
    `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${paths}</svg>`
  );
}

function icon(paths: string, size = 18): Markup {
  return trustedMarkup(svg(paths, size));
}

// Shapes more than one icon is built from.
const PAGE = '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>';
const PADLOCK_BODY = '<rect x="5" y="11" width="14" height="10" rx="2"/>';
const PADLOCK = PADLOCK_BODY + '<path d="M8 11V7a4 4 0 0 1 8 0v4"/>';

export const closeIcon = icon('<path d="M6 6l12 12M18 6L6 18"/>');
export const sendIcon = icon('<path d="M5 12h14M13 6l6 6-6 6"/>', 22);
export const chevron = icon('<path d="M9 6l6 6-6 6"/>', 16);
export const documentIcon = icon(PAGE + '<path d="M9 13h6M9 17h6"/>', 16);
export const lockIcon = icon(PADLOCK, 14);

// What the tile leading a list row can show, by what the row is about.
const TILE_DRAWINGS = {
  pencil: '<path d="M4 20h4L19 9a2.83 2.83 0 0 0-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>',
  magnifier: '<circle cx="11" cy="11" r="6"/><path d="M20 20l-4.35-4.35"/>',
  lines: '<path d="M4 6h16M4 10h16M4 14h10M4 18h7"/>',
  newPage: PAGE + '<path d="M12 11v6M9 14h6"/>',
  mail: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>',
  scale:
    '<path d="M12 4v16M8 20h8M5 7h14"/><path d="M5 7l-2.5 7M5 7l2.5 7M19 7l-2.5 7M19 7l2.5 7"/><path d="M2.5 14h5a2.5 2.5 0 0 1-5 0zM16.5 14h5a2.5 2.5 0 0 1-5 0z"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  person: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  personRemove: '<circle cx="9" cy="8" r="4"/><path d="M2 21a7 7 0 0 1 14 0M16 11h6"/>',
  people:
    '<circle cx="9" cy="8" r="3.5"/><path d="M2 20a7 7 0 0 1 14 0"/><path d="M16 4.5a3.5 3.5 0 0 1 0 7M18.5 14.5A7 7 0 0 1 22 20"/>',
  briefcase:
    '<rect x="3" y="7" width="18" height="13" rx="2"/><path d="M9 7V5a2 2 0 0 1 2-2h2a2 2 0 0 1 2 2v2M3 13h18"/>',
  book: '<path d="M12 6.5C10 5 7 4.5 3 4.5v14c4 0 7 .5 9 2 2-1.5 5-2 9-2v-14c-4 0-7 .5-9 2z"/><path d="M12 6.5v14"/>',
  pin: '<path d="M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z"/><circle cx="12" cy="9.5" r="2.5"/>',
  trash:
    '<path d="M4 7h16M10 11v6M14 11v6"/><path d="M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12"/><path d="M9 7V4h6v3"/>',
  shield: '<path d="M12 3l7 3v5c0 4.5-3 8.5-7 10-4-1.5-7-5.5-7-10V6z"/><path d="M9 12l2 2 4-4"/>',
  signedPage: PAGE + '<path d="M9 15l2 2 4-4"/>',
  key: '<circle cx="8" cy="15" r="4"/><path d="M11 12l9-9M17 6l3 3M14 9l2 2"/>',
  courthouse: '<path d="M3 9l9-5 9 5z"/><path d="M6 12v5M10 12v5M14 12v5M18 12v5M4 20h16"/>',
  bolt: '<path d="M13 2L4 14h7l-1 8 9-12h-7z"/>',
  signOut: '<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="M16 17l5-5-5-5M21 12H9"/>',
  desktop: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M12 16v4"/>',
  cloud: '<path d="M7 19h10.5a4.5 4.5 0 0 0 .5-8.97A6 6 0 0 0 6.34 10 4.5 4.5 0 0 0 7 19z"/>',
  server:
    '<rect x="3" y="4" width="18" height="7" rx="2"/><rect x="3" y="13" width="18" height="7" rx="2"/><path d="M7 7.5h.01M7 16.5h.01"/>',
  calendar: '<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M3 10h18M8 3v4M16 3v4"/>',
  timeline:
    '<circle cx="5.5" cy="5" r="1.5"/><circle cx="5.5" cy="12" r="1.5"/><circle cx="5.5" cy="19" r="1.5"/><path d="M10 5h10M10 12h10M10 19h10"/>',
  clipboardCheck: '<rect x="5" y="4" width="14" height="17" rx="2"/><path d="M9 2h6v4H9z"/><path d="M9 13l2 2 4-4"/>',
  swap: '<path d="M4 8h15M15 4l4 4-4 4M20 16H5M9 12l-4 4 4 4"/>',
  table: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 10h18M9 4v16M15 4v16"/>',
  copy: '<rect x="8" y="8" width="12" height="13" rx="2"/><path d="M16 8V5a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h2"/>',
  noEntry: '<circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/>',
  padlock: PADLOCK,
  openPadlock: PADLOCK_BODY + '<path d="M8 11V7a4 4 0 0 1 7.75-1.4"/>',
  umbrella: '<path d="M12 3a9 9 0 0 1 9 9H3a9 9 0 0 1 9-9z"/><path d="M12 12v6a2 2 0 0 1-4 0"/>',
  seal: '<circle cx="12" cy="9" r="6"/><path d="M8.5 13.9L7 22l5-3 5 3-1.5-8.1"/>',
  database:
    '<ellipse cx="12" cy="6" rx="8" ry="3"/><path d="M4 6v12c0 1.66 3.58 3 8 3s8-1.34 8-3V6"/><path d="M4 12c0 1.66 3.58 3 8 3s8-1.34 8-3"/>',
  layers: '<path d="M12 3l9 5-9 5-9-5z"/><path d="M3 12l9 5 9-5M3 16l9 5 9-5"/>',
  keyboard:
    '<rect x="2" y="6" width="20" height="12" rx="2"/><path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10"/>',
} as const;

export type TileIconName = keyof typeof TILE_DRAWINGS;

const TILE_SIZE = 20;

export function isTileIconName(name: string): name is TileIconName {
  return Object.hasOwn(TILE_DRAWINGS, name);
}

// The tile that leads a row built in code.
export function tile(name: TileIconName): Markup {
  return trustedMarkup(`<span class="ico">${svg(TILE_DRAWINGS[name], TILE_SIZE)}</span>`);
}

// Rows written in the page name their drawing in data-icon, so each drawing
// has the one definition above.
export function fillIconTiles(root: ParentNode): void {
  for (const element of root.querySelectorAll<HTMLElement>(".ico[data-icon]")) {
    const name = element.dataset.icon ?? "";
    if (isTileIconName(name)) element.innerHTML = svg(TILE_DRAWINGS[name], TILE_SIZE);
  }
}
