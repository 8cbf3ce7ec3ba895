// Which model answers a request: the strongest where the law or a document
// is at stake, lighter ones for small everyday work.
import { stored } from "../shell/stored_data";
import { TIERS, keepsData, type Tier } from "./catalogue";

export type RequestKind = "ask" | "followup" | "review" | "redline" | "draft" | "playbook";

export interface ModelChoice {
  model: string;
  tier: Tier;
  reason: string;
  floor: boolean;
}

export interface ChoiceInput {
  kind: RequestKind;
  text: string;
  hasDocument: boolean;
  pastedText: boolean;
  bestQuality: boolean;
}

const LEGAL_REASONING = [
  /\b(statutes?|case ?law|precedents?|liable|liability|jurisdictions?|courts?|judges?|lawsuits?|sue[ds]?|damages|breach(es|ed)?|warrant(y|ies)|constitutional|privilege[ds]?|malpractice|appeals?|motions?|discovery|subpoenas?|injunctions?|statute of limitations|is it legal|can (i|we|they) be|am i allowed|legally|termination rights?)\b/i,
  /\b(enforceab|litigat|negligen|indemn|regulat|complian|arbitrat)/i,
];
const TRANSLATION =
  /\b(translat\w*|in (spanish|french|hebrew|german|portuguese|chinese|russian|arabic|italian|korean|japanese|vietnamese))\b/i;
const QUICK_EDIT =
  /^\s*(please\s+)?(make (it|this|that) (shorter|longer|simpler|clearer|friendlier|more formal|less formal|more polite|firmer|softer)|shorten|tighten|simplify|reword|rephrase|rewrite (it|this|that)|fix (the )?(typos?|grammar|spelling)|proofread|turn (it|this) into (bullets?|a list|an email)|bullet ?points?|summari[sz]e (it|that|this answer)|in one (line|sentence|paragraph)|thanks?|thank you|ok|okay|got it|perfect|great)\b/i;
const EVERYDAY_WRITING =
  /\b(reply|respond|email|e-mail|message|text (him|her|them)|letter to|thank-you note|schedul|meeting|agenda|summar(y|ize|ise)|explain|what (is|are|does)|define|definition|how (do|does|to))\b/i;

function choice(tier: Tier, reason: string, floor: boolean): ModelChoice {
  return { model: TIERS[tier], tier, reason, floor };
}

// Lighter choices never land on a model that keeps data.
function zeroRetentionGuard(result: ModelChoice): ModelChoice {
  return keepsData(result.model) ? choice("strong", "Zero-retention guard", true) : result;
}

export function chooseModel({ kind, text, hasDocument, pastedText, bestQuality }: ChoiceInput): ModelChoice {
  const x = text.trim();
  if (bestQuality) return choice("strong", "Best quality requested", false);
  if (kind === "review") return choice("strong", "Document review", true);
  if (kind === "redline") return choice("strong", "Redline", true);
  if (kind === "draft") return choice("strong", "Drafting", true);
  if (kind === "playbook") return choice("strong", "Learning a playbook", true);
  if (LEGAL_REASONING.some((pattern) => pattern.test(x))) return choice("strong", "Legal reasoning", true);
  if (kind === "ask" && hasDocument && !pastedText) return choice("strong", "Question about a document", true);
  if (x.length > 600) return choice("strong", "Detailed request", true);
  if (TRANSLATION.test(x)) return zeroRetentionGuard(choice("standard", "Translation", false));
  if (kind === "followup" && QUICK_EDIT.test(x)) return zeroRetentionGuard(choice("light", "Quick edit", false));
  if (kind === "followup" && x.length <= 80 && !x.includes("?")) {
    return zeroRetentionGuard(choice("light", "Short follow-up", false));
  }
  if (EVERYDAY_WRITING.test(x) || pastedText) return zeroRetentionGuard(choice("standard", "Everyday writing", false));
  return choice("strong", "Unclassified — strongest by default", false);
}

export function alwaysStrongest(): boolean {
  try {
    return localStorage.getItem(stored.alwaysStrongest.name) === "on";
  } catch {
    return false;
  }
}

export function flipAlwaysStrongest(): boolean {
  const next = !alwaysStrongest();
  localStorage.setItem(stored.alwaysStrongest.name, next ? "on" : "off");
  return next;
}
