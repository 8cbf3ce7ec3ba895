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

export function positionsFromPlain(text: string): string {
  return tidy(
    text.split(/\r?\n/).map((raw) => {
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
      if (line.length <= 70 && !/[.;]$/.test(line) && !line.includes(":")) return `## ${line}`;
      return line;
    }),
  );
}
