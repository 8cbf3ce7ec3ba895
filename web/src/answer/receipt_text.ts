// How a data receipt reads: the line under an answer and the rows of its
// sheet.
import type { DataReceipt } from "../matters/threads";
import type { Receipt } from "../models/costs";
import { receiptCostRows } from "../models/cost_text";
import { counted } from "../shell/counted";
import { word } from "../shell/wording";
import { dateAndTimeText, timeText } from "../shell/dates";

const WHERE: Record<DataReceipt["via"], string> = {
  service: "the AI service",
  vercel: "your own Vercel account",
  digitalocean: "your own DigitalOcean account",
  own_server: "your own model server",
};

const KEPT_BY_US = "Kestrium's own servers record only that a request ran and how much it used, never what it said.";

function clock(at: number): string {
  return timeText(at);
}

function whatWasSent(receipt: DataReceipt): string {
  if (!receipt.docs.length) return "your request";
  if (receipt.docs.length > 1) return counted(receipt.docs.length, "document");
  const doc = receipt.docs[0] as DataReceipt["docs"][number];
  return doc.pages ? counted(doc.pages, "page") : counted(doc.paragraphs, "paragraph");
}

// The line under an answer, in the platform's wording.
export function receiptLine(receipt: DataReceipt): string {
  if (receipt.local) return word(`Checked on this iPhone · nothing sent · ${clock(receipt.at)}`);
  if (receipt.via === "own_server" && receipt.server) {
    if (receipt.server.onThisComputer) return "On this computer · nothing sent · no charge";
    // The address as the host stored it; no wording rule touches it.
    return `Sent ${whatWasSent(receipt)} to your model server at ${receipt.server.address} · billed by your server's operator · ${clock(receipt.at)}`;
  }
  // A stored receipt that lost its server says only what is known.
  if (receipt.via === "own_server")
    return `Sent ${whatWasSent(receipt)} to your own model server · ${clock(receipt.at)}`;
  return word(
    `Sent ${whatWasSent(receipt)} to ${WHERE[receipt.via]} · zero data retention, nothing kept there · ${clock(receipt.at)}`,
  );
}

// The receipt sheet's rows in the platform's wording; the documents' names
// stay exactly as they are. `cost` (the run's receipt) adds the model and
// what the request cost.
export function receiptRows(
  receipt: DataReceipt,
  historyKept: boolean,
  cost: Receipt | null = null,
): [string, string][] {
  const when = dateAndTimeText(receipt.at);
  const onDevice = historyKept
    ? "This conversation is kept, encrypted, under Recent matters until it's deleted automatically."
    : "Nothing is kept after you close Kestrium.";
  if (receipt.local) {
    return worded([
      ["When", when],
      ["What was sent", "Nothing. This check ran on this iPhone."],
      ["On this iPhone", onDevice],
    ]);
  }
  const sent = receipt.docs.length
    ? `${receipt.docs
        .map(
          (doc) => `\u201c${doc.name}\u201d (${doc.pages ? `${doc.pages} pages, ` : ""}${doc.paragraphs} paragraphs)`,
        )
        .join(", ")}, with your request.`
    : word("Your request and this conversation's earlier messages.");
  if (receipt.via === "own_server" && receipt.server) return serverRows(receipt.server, when, sent, onDevice);
  const where =
    receipt.via === "service"
      ? "Kestrium's AI service, which runs every request with zero data retention."
      : `Straight from this iPhone to ${WHERE[receipt.via]}, with zero data retention required on every request.`;
  return [
    ["When", when],
    ["What was sent", sent],
    ["Where it went", word(where)],
    ["What was kept there", `The AI service stores no requests and no answers. ${KEPT_BY_US}`],
    ...receiptCostRows(cost, receipt.via),
    [word("On this iPhone"), word(onDevice)],
  ];
}

// Where the answer came from when the user's own model server gave it.
function serverRows(
  server: NonNullable<DataReceipt["server"]>,
  when: string,
  sent: string,
  onDevice: string,
): [string, string][] {
  if (server.onThisComputer) {
    return [
      ["When", when],
      ["What was sent", "Nothing left this computer."],
      ["What was read", sent],
      ["Where it went", `The model server on this computer, at ${server.address}.`],
      ["What was kept there", `Whatever that server keeps, on this computer. ${KEPT_BY_US}`],
      ["Cost", "No charge."],
      [word("On this iPhone"), word(onDevice)],
    ];
  }
  return [
    ["When", when],
    ["What was sent", sent],
    ["Where it went", `Your model server at ${server.address}.`],
    ["What was kept there", `Whatever your server's operator keeps: ask them. ${KEPT_BY_US}`],
    ["Cost", "Billed by your server's operator."],
    [word("On this iPhone"), word(onDevice)],
  ];
}

function worded(rows: [string, string][]): [string, string][] {
  return rows.map(([label, value]) => [word(label), word(value)]);
}
