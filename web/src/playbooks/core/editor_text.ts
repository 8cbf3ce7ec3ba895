// The playbook editor shows positions as plain text a lawyer can type in, and
// turns what was typed back into the Markdown checklist form. A list item
// that is not one of the three positions ("Never accept:" and under it
// "  - unlimited liability") stays a list item, indented as it was: taken
// for a short line, it would become a topic heading of its own.
const LABELS = ["Usual position", "Acceptable fallback", "Never accept"] as const;

const LABEL_LINE = new RegExp(`^(${LABELS.join("|")})\\s*:\\s*(.*)$`, "i");

function tidy(lines: readonly string[]): string {
  return lines
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

export function plainFromPositions(positions: string): string {
  return tidy(
    positions.split(/\r?\n/).map((line) => {
      const heading = /^\s*#{1,4}\s+(.*)$/.exec(line);
      if (heading) return (heading[1] ?? "").replace(/\*\*/g, "").trim();
      const item = /^(\s*)[-*•]\s+(.*)$/.exec(line);
      let text = item ? (item[2] ?? "") : line;
      for (const label of LABELS) {
        text = text.replace(new RegExp(`\\*\\*${label}:\\*\\*`, "gi"), `${label}:`);
      }
      text = text.replace(/\*\*/g, "");
      if (!item || LABEL_LINE.test(text)) return text;
      return `${(item[1] ?? "").length ? "  " : ""}- ${text}`;
    }),
  );
}

// A line that opens a block (first, or after a blank line) with a position
// straight under it is a topic, however it reads: "Governing law: New
// York", a long one, one ending in a full stop.
function opensTopic(lines: readonly string[], at: number): boolean {
  return (at === 0 || !lines[at - 1]?.trim()) && LABEL_LINE.test(lines[at + 1]?.trim() ?? "");
}

export function positionsFromPlain(text: string): string {
  const all = text.split(/\r?\n/);
  return tidy(
    all.map((raw, at) => {
      const line = raw.trim();
      if (!line) return "";
      if (/^#{1,4}\s/.test(line) || line.startsWith("- **")) return line;
      const item = /^[-*•]\s+(.*)$/.exec(line);
      if (item && !LABEL_LINE.test(item[1] ?? "")) return `${/^\s/.test(raw) ? "  " : ""}- ${item[1] ?? ""}`;
      const labelled = LABEL_LINE.exec(line);
      if (labelled) {
        const label = LABELS.find((known) => known.toLowerCase() === (labelled[1] ?? "").toLowerCase()) ?? "";
        return `- **${label}:** ${labelled[2] ?? ""}`.trimEnd();
      }
      if (opensTopic(all, at) || (line.length <= 70 && !/[.;]$/.test(line) && !line.includes(":"))) return `## ${line}`;
      return line;
    }),
  );
}
