// The key acknowledgments a user signs before first use, and the local
// record of having signed them.
import { buildInfo } from "../shell/build_info";
import { stored } from "../shell/stored_data";

export const ACKNOWLEDGMENTS_VERSION = "v2.0-2026-10-18";
export const CONSENT_DOC_KEY = "terms";

export const ACKNOWLEDGMENTS: ReadonlyArray<readonly [string, string]> = [
  [
    "K1",
    "I understand AI output can be wrong, fabricated, or incomplete, and I must independently verify everything before relying on it.",
  ],
  [
    "K2",
    "Kestrium is not a law firm, medical practice, lawyer, or doctor, and gives me no legal or medical advice; using it creates no professional relationship.",
  ],
  [
    "K3",
    "Kestrium is a tool and a gateway only, and the Company takes no responsibility for AI output or for what I do with it.",
  ],
  ["K4", "I assume all risk of using Kestrium and any AI model accessed through it."],
  ["K5", "The Software is provided \u201cAS IS,\u201d with no warranties of any kind."],
  ["K6", "The Company's liability is limited as stated in the Terms (and is $0 in bring-your-own-key mode)."],
  ["K7", "I will indemnify the Company as stated in the Terms."],
  [
    "K8",
    "I remain solely responsible for my own professional, ethical, confidentiality, privilege, and licensing obligations, and for ensuring I am permitted to process my files and any client or patient data through the Software and any AI provider.",
  ],
];

export interface LocalConsent {
  version: string;
  email: string;
  acceptedAt: string;
  fullName: string;
  clauseKeys: string[];
  serverRecordId?: string;
}

// What the content hash covers: the version, one line per acknowledgment,
// then the Terms and Privacy Policy addresses.
export function consentText(termsUrl = buildInfo.termsUrl, privacyUrl = buildInfo.privacyUrl): string {
  return [
    ACKNOWLEDGMENTS_VERSION,
    ...ACKNOWLEDGMENTS.map(([key, text]) => `${key}: ${text}`),
    termsUrl,
    privacyUrl,
  ].join("\n");
}

// SHA-256 as 64 lower-case hex digits; empty when hashing is unavailable.
export async function contentHash(text: string): Promise<string> {
  try {
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
    return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  } catch {
    return "";
  }
}

export function readLocalConsent(storage: Storage = localStorage): LocalConsent | null {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(stored.consent.name) ?? "null");
    return parsed && typeof parsed === "object" ? (parsed as LocalConsent) : null;
  } catch {
    return null;
  }
}

export function consentNeeded(record: LocalConsent | null, signedInEmail: string): boolean {
  return !record || record.version !== ACKNOWLEDGMENTS_VERSION || (record.email ?? "") !== signedInEmail;
}
