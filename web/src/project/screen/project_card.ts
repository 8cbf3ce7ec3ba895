// The project card's markup from a brief. File and folder names come from
// disk and are hostile text: they only ever enter through the html tag.
import { counted } from "../../shell/counted";
import { html, type Markup } from "../../shell/markup";
import type { Badge, FileItem, ProjectBrief } from "../core/brief";

export const SHOWN_ROWS = 6;

const TAGS: Record<Badge, string> = {
  modified: "Updated",
  ready_redline: "Ready to redline",
  new: "New",
  untouched: "Untouched",
  done: "Worked on",
};

export function briefFiles(brief: ProjectBrief): FileItem[] {
  return [...brief.attention, ...brief.untouched, ...brief.workedOn];
}

export function countsMarkup(brief: ProjectBrief): Markup {
  const attention = brief.attention.length;
  const parts = [
    ...(attention > 0
      ? [html`<span class="oxblood">${attention} ${attention === 1 ? "needs" : "need"} attention</span>`]
      : []),
    html`${brief.untouched.length} not worked on yet`,
    html`${brief.workedOn.length} worked on`,
  ];
  return html`${parts.map((part, i) => (i ? html` · ${part}` : part))}`;
}

export function tipText(brief: ProjectBrief): string | null {
  const tip = brief.proactivePlaybookTip;
  if (!tip) return null;
  return `${tip.count} ${tip.label}s found in this folder — teach Kestrium your usual ${tip.label} positions from them.`;
}

function rowMarkup(item: FileItem, index: number, suggested: FileItem | null, shown: boolean): Markup {
  const tag = shown && item === suggested && item.badge === "untouched" ? "Suggested next" : TAGS[item.badge];
  return html`<button class="row no-ico project-row" type="button" data-project-row="${index}"><span><span class="t">${item.name}</span><span class="s wrap">${item.reason}</span></span><span class="project-tag" data-badge="${item.badge}">${tag}</span></button>`;
}

export function filesMarkup(brief: ProjectBrief): Markup {
  const files = briefFiles(brief);
  if (!files.length) return html`<p class="fine">No Word (.docx) or PDF files in this folder yet.</p>`;
  const rows = files.map((item, i) => rowMarkup(item, i, brief.suggestedNext, i < SHOWN_ROWS));
  const rest = rows.slice(SHOWN_ROWS);
  return html`<div class="list">${rows.slice(0, SHOWN_ROWS)}</div>${
    rest.length
      ? html`<details class="project-more"><summary>Show ${counted(rest.length, "more file")} in folder</summary><div class="list">${rest}</div></details>`
      : []
  }`;
}
