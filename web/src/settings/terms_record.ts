// The terms a user accepted: the record (the service's, else this computer's),
// which published Terms and Privacy Policy applied that day, and the texts
// the account screen shows and the copy the user can keep.
import { ACKNOWLEDGMENTS, type LocalConsent } from "../account/consent";
import type { ConsentRecordRow } from "../account/service";
import { buildInfo } from "../shell/build_info";
import { dateAndTimeText, dateText } from "../shell/dates";

export interface LegalSnapshot {
  from: string;
  terms: string;
  privacy: string;
}

// Which Terms and Privacy Policy were in effect from each date on.
export const LEGAL_SNAPSHOTS: readonly LegalSnapshot[] = [
  { from: "2026-07-15", terms: "1.1", privacy: "2.1" },
  { from: "2026-10-18", terms: "2.0", privacy: "3.0" },
  { from: "2026-10-19", terms: "2.0", privacy: "3.0" },
  { from: "2026-10-20", terms: "2.0", privacy: "3.0" },
];

export interface AcceptedRecord {
  serverId: string | null;
  acceptedAt: string;
  version: string;
  fullName: string;
  points: string[];
  contentHash: string;
  recordHash: string;
}

const naturalOrder = new Intl.Collator("en", { numeric: true });

export function recordFromServer(row: ConsentRecordRow): AcceptedRecord {
  const acks = [...(row.consent_clause_acks ?? [])].sort((a, b) => naturalOrder.compare(a.clause_key, b.clause_key));
  return {
    serverId: row.id,
    acceptedAt: row.accepted_at ?? "",
    version: row.version ?? "",
    fullName: row.full_name ?? "",
    points: acks.map((ack) => ack.label),
    contentHash: row.content_hash ?? "",
    recordHash: row.record_hash ?? "",
  };
}

export function recordFromLocal(local: LocalConsent | null): AcceptedRecord | null {
  if (!local?.version) return null;
  const keys = Array.isArray(local.clauseKeys) ? local.clauseKeys : [];
  const points = ACKNOWLEDGMENTS.filter(([key]) => !keys.length || keys.includes(key)).map(([, text]) => text);
  return {
    serverId: null,
    acceptedAt: local.acceptedAt ?? "",
    version: local.version,
    fullName: local.fullName ?? "",
    points,
    contentHash: "",
    recordHash: "",
  };
}

function dayOf(acceptedAt: string): string | null {
  const day = acceptedAt.slice(0, 10);
  return /^\d{4}-\d{2}-\d{2}$/.test(day) && !Number.isNaN(Date.parse(`${day}T00:00:00Z`)) ? day : null;
}

// The last snapshot on or before the day of acceptance; a time that is not
// a date gets the newest.
export function snapshotFor(
  acceptedAt: string,
  snapshots: readonly LegalSnapshot[] = LEGAL_SNAPSHOTS,
): LegalSnapshot | null {
  const day = dayOf(acceptedAt);
  if (day === null) return snapshots.at(-1) ?? null;
  let found: LegalSnapshot | null = null;
  for (const snapshot of snapshots) if (snapshot.from <= day) found = snapshot;
  return found;
}

function legalPage(name: string, legalPagesUrl: string): string {
  return legalPagesUrl.endsWith("/") ? legalPagesUrl + name : `${legalPagesUrl}/${name}`;
}

export function snapshotAddresses(
  snapshot: LegalSnapshot,
  legalPagesUrl = buildInfo.legalPagesUrl,
): { terms: string; privacy: string } {
  return {
    terms: legalPage(`terms-v${snapshot.terms}-${snapshot.from}.html`, legalPagesUrl),
    privacy: legalPage(`privacy-v${snapshot.privacy}-${snapshot.from}.html`, legalPagesUrl),
  };
}

function validTime(acceptedAt: string): Date | null {
  if (!acceptedAt) return null;
  const time = new Date(acceptedAt);
  return Number.isNaN(time.getTime()) ? null : time;
}

export function termsSummary(record: AcceptedRecord | null, timeZone?: string): string {
  if (!record) return "Not found on this device";
  const snapshot = snapshotFor(record.acceptedAt);
  const time = validTime(record.acceptedAt);
  const accepted = time ? `, accepted ${dateText(time, { timeZone })}` : "";
  return `Terms ${snapshot ? snapshot.terms : record.version}${accepted}`;
}

export function acceptedLine(record: AcceptedRecord, timeZone?: string): string {
  const time = validTime(record.acceptedAt);
  const when = time ? `Accepted ${dateAndTimeText(time, { timeZone })}` : "Accepted on this device";
  const later = record.serverId ? "" : " Our server copy will be added the next time you accept.";
  return `${when}, signed as ${record.fullName}.${later}`;
}

// The copy as Markdown, for the PDF the user keeps.
export function copyText(
  record: AcceptedRecord,
  email: string,
  legalPagesUrl = buildInfo.legalPagesUrl,
  makerLine = buildInfo.makerLine,
): string {
  const time = validTime(record.acceptedAt);
  const accepted = time
    ? `${time.toLocaleString("en-US", { dateStyle: "long", timeStyle: "short", timeZone: "UTC" })} UTC`
    : "Date not recorded on this device";
  const snapshot = snapshotFor(record.acceptedAt);
  const lines = [
    "# Terms you accepted",
    "",
    `**Accepted:** ${accepted}`,
    "",
    `**Signed as:** ${record.fullName}`,
    "",
    `**Account:** ${email}`,
    "",
    `**Acknowledgments version:** ${record.version}`,
    "",
    "## The points you ticked",
    "",
    ...record.points.map((point, i) => `${i + 1}. ${point}`),
    "",
    "## The documents in effect when you accepted",
    "",
  ];
  if (snapshot) {
    const addresses = snapshotAddresses(snapshot, legalPagesUrl);
    lines.push(
      `- Terms of Service, version ${snapshot.terms}: ${addresses.terms}`,
      `- Privacy Policy, version ${snapshot.privacy}: ${addresses.privacy}`,
    );
  }
  lines.push(`- Every version: ${legalPagesUrl}`, "", "These copies are kept unchanged.", "");
  if (record.serverId) {
    lines.push(
      `Record ${record.serverId}`,
      "",
      `Acknowledgments hash (SHA-256): ${record.contentHash}`,
      "",
      `Ledger hash: ${record.recordHash}`,
      "",
    );
  } else {
    lines.push("This copy comes from this device. Our server record will be added the next time you accept.", "");
  }
  lines.push(makerLine);
  return lines.join("\n");
}

// What the consent-copy function's failure codes mean to the user.
export function emailCopyError(code: string): string {
  if (code === "limit") return "You've asked for several copies today. Try again tomorrow, or download a copy.";
  if (code === "no_record") return "We don't have a server record to send yet. Download a copy instead.";
  return "Email isn't available right now. Download a copy instead.";
}
