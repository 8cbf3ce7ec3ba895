// The terms the user accepted, shown from the account screen, with a copy to
// download as a PDF or, for a record the service holds, to have emailed.
import { readLocalConsent } from "../account/consent";
import { callFunction, currentSession, latestConsentRecord } from "../account/service";
import { pdfFileOf } from "../export/pdf_export";
import { call } from "../platform/commands";
import { buildInfo } from "../shell/build_info";
import { deliverExport } from "../shell/delivery";
import { busyButton, setText } from "../shell/dom";
import { errorText, isCancellation } from "../shell/errors";
import { tile } from "../shell/icons";
import { html } from "../shell/markup";
import { screenTicket } from "../shell/screens";
import { openSheet } from "../shell/sheet";
import {
  acceptedLine,
  copyText,
  emailCopyError,
  recordFromLocal,
  recordFromServer,
  snapshotAddresses,
  snapshotFor,
  type AcceptedRecord,
} from "./terms_record";

const COPY_TITLE = "Kestrium - Terms you accepted";

// The service's record when it answers, else the one signed on this computer.
export async function acceptedRecord(): Promise<AcceptedRecord | null> {
  try {
    const row = await latestConsentRecord();
    if (row) return recordFromServer(row);
  } catch {
    // the local record below
  }
  return recordFromLocal(readLocalConsent());
}

function openNoRecordSheet(): void {
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Terms you accepted</h2>
     <p class="sheet-sub">We couldn't load your record right now. Check your connection and try again. Every version of the Terms is also on our website.</p>
     <a class="secondary link-button" data-open href="${buildInfo.legalPagesUrl}">See every version</a>`,
  );
}

async function downloadCopy(record: AcceptedRecord, email: string): Promise<void> {
  setText("terms-status", "");
  await busyButton("terms-download", "Download a copy (PDF)", async () => {
    try {
      const bytesB64 = pdfFileOf(copyText(record, email), COPY_TITLE);
      const url = await call("write_export", { name: `${COPY_TITLE}.pdf`, bytesB64 });
      await deliverExport(url, "application/pdf", COPY_TITLE);
    } catch (error) {
      const text = errorText(error);
      if (!isCancellation(text)) setText("terms-status", `Couldn't create the file: ${text}`);
    }
  });
}

async function emailCopy(record: AcceptedRecord, email: string): Promise<void> {
  await busyButton("terms-email", "Email me a copy", async () => {
    setText("terms-status", "Sending…");
    try {
      const sent = await callFunction<{ to?: string }>("consent-copy", { record_id: record.serverId });
      setText("terms-status", `Sent to ${sent?.to || email || "your email"}.`);
    } catch (error) {
      setText("terms-status", emailCopyError(errorText(error)));
    }
  });
}

export async function openTermsSheet(): Promise<void> {
  const asked = screenTicket();
  const record = await acceptedRecord();
  const email = (await currentSession())?.user?.email ?? "";
  if (!asked.isCurrent()) return;
  if (!record) {
    openNoRecordSheet();
    return;
  }
  const snapshot = snapshotFor(record.acceptedAt);
  const addresses = snapshot ? snapshotAddresses(snapshot) : null;
  const documents =
    snapshot && addresses
      ? html`<a class="row" data-open href="${addresses.terms}">${tile("signedPage")}<span><span class="t">Read the Terms you accepted</span><span class="s wrap">Terms of Service, version ${snapshot.terms}, as it read that day</span></span><span></span></a>
         <a class="row" data-open href="${addresses.privacy}">${tile("padlock")}<span><span class="t">Read the Privacy Policy</span><span class="s wrap">Version ${snapshot.privacy}, as it read that day</span></span><span></span></a>`
      : html``;
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Terms you accepted</h2>
     <p class="sheet-sub" id="terms-accepted">${acceptedLine(record)}</p>
     <p class="sheet-sub">You ticked each of these points:</p>
     <ol class="consent-list terms-points">${record.points.map((point) => html`<li>${point}</li>`)}</ol>
     <div class="list">${documents}
       <a class="row" data-open href="${buildInfo.legalPagesUrl}">${tile("layers")}<span><span class="t">Every version</span><span class="s wrap">${buildInfo.legalPagesUrl}</span></span><span></span></a>
     </div>
     <button class="primary" type="button" id="terms-download">Download a copy (PDF)</button>
     ${record.serverId ? html`<button class="secondary" type="button" id="terms-email">Email me a copy</button>` : html``}
     <p class="status-line" id="terms-status" role="status" aria-live="polite"></p>`,
    (body) => {
      body.querySelector("#terms-download")?.addEventListener("click", () => void downloadCopy(record, email));
      body.querySelector("#terms-email")?.addEventListener("click", () => void emailCopy(record, email));
    },
  );
}
