// The built-in checklists, one per common agreement type, and the text that
// introduces a checklist to the counsel. Each topic states a usual position,
// an acceptable fallback and what never to accept, in the same form as the
// playbooks learned from a user's own agreements.
//
// A checklist's positions are one side's (the tenant's, the borrower's), but
// a lawyer may act for either side: the counsel is told whose they are, and a
// lawyer for the other side gets them as that side's likely asks, never as
// advice to refuse the client's own positions.
import type { Party } from "../document/party";
import type { DocTypeId } from "./doc_types";

// The side a checklist's positions favour and the side across the table, each
// with the defined names a contract gives it ("Tenant", "Lessee").
export interface ChecklistSide {
  favours: string;
  other: string;
  favouredRoles: readonly string[];
  otherRoles: readonly string[];
}

export interface StarterChecklist {
  docType: DocTypeId;
  name: string;
  // Opens with the side it favours: "For the tenant: ...".
  summary: string;
  // Markdown: "## Topic" and three bullets per topic, topics one empty line apart.
  positions: string;
  // Null for a checklist written for either side.
  side: ChecklistSide | null;
}

type Topic = readonly [topic: string, usual: string, fallback: string, never: string];

function positionsText(topics: readonly Topic[]): string {
  return topics
    .map(([topic, usual, fallback, never]) =>
      [
        `## ${topic}`,
        `- **Usual position:** ${usual}`,
        `- **Acceptable fallback:** ${fallback}`,
        `- **Never accept:** ${never}`,
      ].join("\n"),
    )
    .join("\n\n");
}

function side(
  favours: string,
  favouredRoles: readonly string[],
  other: string,
  otherRoles: readonly string[],
): ChecklistSide {
  return { favours, other, favouredRoles, otherRoles };
}

function checklist(
  docType: DocTypeId,
  name: string,
  sideOf: ChecklistSide | null,
  topics: string,
  positions: readonly Topic[],
): StarterChecklist {
  const summary = `For ${sideOf ? sideOf.favours : "either side"}: ${topics}`;
  return { docType, name, summary, positions: positionsText(positions), side: sideOf };
}

export const STARTER_CHECKLISTS: readonly StarterChecklist[] = [
  checklist(
    "nda",
    "Standard NDA checklist",
    null,
    "mutuality, scope, exclusions, compelled disclosure, term, residuals, remedies",
    [
      [
        "Mutuality and side",
        "Confidentiality obligations and exclusions protect both sides equally unless this is an explicitly one-way disclosure.",
        "Unilateral protection when only one party is disclosing confidential material.",
        "One-sided carve-outs or remedies buried inside an agreement titled Mutual.",
      ],
      [
        "Definition and exclusions",
        "Confidential Information covers non-public business, technical, and financial information without requiring rigid legends on oral disclosures; standard four exclusions apply (public, prior possession, independent development, third-party right).",
        "Reasonable notice window (15–30 days) to confirm oral disclosures in writing.",
        "Missing independent-development or compelled-disclosure carve-outs.",
      ],
      [
        "Term and survival",
        "2 to 3 years for general business information; trade secrets protected for so long as they remain trade secrets under applicable law.",
        "Up to 5 years for sensitive technical or financial disclosures.",
        "Perpetual survival for ordinary non-trade-secret business information without client sign-off.",
      ],
      [
        "Compelled disclosure and return",
        "Timely advance notice (where legally permitted) before compelled disclosure, cooperation at discloser's expense, and destruction or return with archival backup carve-out.",
        "Certificate of destruction upon written request, excluding routine automated backups.",
        "Obligation to wipe immutable archival backups or pay liquidated damages.",
      ],
      [
        "Residuals, non-solicit, and remedies",
        "No residuals clause freeing memory-retained secrets, no hidden employee/customer non-solicit or exclusivity, and right to seek injunctive relief without waiving proof or posting automatic liquidated damages.",
        "Narrow non-solicitation of direct deal contacts with general-advertising carve-out if commercially expected.",
        "Broad residuals license, assignment of IP, or uncapped indemnity inside an NDA.",
      ],
    ],
  ),
  checklist(
    "msa",
    "Standard services agreement checklist",
    side("the customer", ["customer", "client", "buyer", "purchaser"], "the provider", [
      "provider",
      "service provider",
      "supplier",
      "vendor",
      "consultant",
      "contractor",
    ]),
    "scope, payment, IP ownership, liability cap, mutual indemnity, termination",
    [
      [
        "Scope, acceptance, and changes",
        "Services, deliverables, milestones, assumptions and each side's responsibilities are set out in a signed statement of work; deliverables are accepted against written specifications within a fixed review period (10–15 business days); any change to scope, price or schedule needs a written change order signed by both parties.",
        "Deemed acceptance when no written notice of nonconformity is given within the review period, provided a rejected deliverable is corrected or re-performed at no extra charge before acceptance is measured again.",
        "Open-ended scope (\"and any other services reasonably requested\"), acceptance at one party's sole discretion with no objective criteria, or changes to scope, price or schedule made by one party's notice alone.",
      ],
      [
        "Fees, invoicing, and increases",
        "Fees and rates fixed in the statement of work; monthly invoices payable net 30 from receipt; an invoice disputed in good faith may be withheld, with the undisputed part paid, without it being a breach; expenses reimbursed at cost only when approved in writing in advance.",
        "Increases only on renewal, capped at the lesser of CPI or 3–5% a year, on at least 60 days' written notice; late interest at no more than 1% a month or the highest lawful rate, if lower.",
        "Price increases during a committed term, payment in advance with no refund for services never performed, or suspension of services over a disputed invoice without written notice and a cure period.",
      ],
      [
        "Intellectual property",
        "Deliverables made specifically for the customer belong to the customer once paid for; each party keeps its pre-existing intellectual property; the provider grants a perpetual, royalty-free license to any of its background materials built into the deliverables, to the extent needed to use them.",
        "The provider keeps ownership of the deliverables and its general tools and know-how, and the customer receives a non-exclusive, perpetual, irrevocable, royalty-free license to use and modify the deliverables for its business.",
        "Customer data or confidential information becoming the provider's property, a license to the deliverables that ends with the agreement, or any assignment of the customer's pre-existing intellectual property.",
      ],
      [
        "Liability cap and excluded damages",
        "A mutual cap equal to the fees paid or payable in the 12 months before the claim; a mutual exclusion of indirect, consequential, special and punitive damages and lost profits; breaches of confidentiality and data security left uncapped.",
        "A higher cap (2–3 times annual fees), or a separate higher cap for data-security and confidentiality breaches when those cannot be left uncapped.",
        "A cap or damages exclusion that shields fraud, gross negligence, willful misconduct or the indemnities for third-party claims, or a cap or exclusion that protects only one side.",
      ],
      [
        "Indemnification and termination",
        "Mutual indemnities limited to third-party claims: the provider for infringement by the services or deliverables and for bodily injury or property damage it causes; the customer for claims arising from materials it supplies; each with prompt notice, control of the defense and reasonable cooperation. Either party may terminate for a material breach not cured within 30 days of written notice, and the customer may terminate for convenience on 30–60 days' notice, paying for work performed to that date.",
        "Termination for convenience only after an initial period or against a stated wind-down fee; the infringement indemnity subject to the usual exclusions (customer modifications, combinations the provider did not supply, use against the documentation).",
        "An indemnity covering the other side's own negligence, one not limited to third-party claims, or no right on termination to transition help and a refund of prepaid fees for services not yet performed.",
      ],
    ],
  ),
  checklist(
    "contractor",
    "Standard contractor checklist",
    side("the hiring company", ["company", "client", "customer"], "the contractor", [
      "contractor",
      "independent contractor",
      "consultant",
      "service provider",
      "provider",
      "freelancer",
    ]),
    "1099 status, IP assignment & background tools, payment, liability, non-solicit, trade-secret notice",
    [
      [
        "Independent contractor status",
        "The contractor controls the manner, means and hours of the work, supplies its own equipment, may serve other clients, invoices for its fees, and is responsible for its own taxes (reported on Form 1099), insurance and benefits; the agreement says so and the working arrangements match.",
        "Reasonable coordination of schedules, on-site access and use of company systems where the work requires them, so long as the company does not direct day-to-day methods or require exclusivity.",
        'Fixed hours, day-to-day supervision, performance reviews, an open-ended engagement or exclusivity that would support treating the contractor as an employee under the IRS, federal wage-and-hour or stricter state tests (such as the ABC test), or a label of "contractor" that the actual facts contradict.',
      ],
      [
        "Work product and background tools",
        'Work product assigned to the company as it is created, by a present assignment ("hereby assigns"); no work-made-for-hire wording for an individual contractor in California, where a signed work-made-for-hire clause makes the company an employer for workers\' compensation and unemployment insurance (Cal. Lab. Code §3351.5(c); Cal. Unemp. Ins. Code §686), and software rarely fits the statutory work-for-hire categories anyway; the contractor keeps its pre-existing tools, templates and know-how and grants a perpetual, irrevocable, royalty-free license to any of them built into the deliverables.',
        "Assignment of each deliverable once it is paid for, with a license to use it until then; the contractor's background tools listed in a schedule and open-source components identified with their licenses.",
        'A mere promise to assign later ("agrees to assign"), or deliverables that depend on background tools or open-source licenses the company cannot keep using.',
      ],
      [
        "Payment, liability, and covenants",
        "Fixed fees or rates, invoices paid net 30 after acceptance, pre-approved expenses only; the company's liability capped at the fees paid or payable, the contractor's uncapped for confidentiality, data-security breaches, infringement and willful misconduct, with the insurance the work calls for; where the contractor is an individual, the whistleblower-immunity notice of 18 U.S.C. §1833(b) in the confidentiality clause (without it the company cannot recover exemplary damages or attorney's fees under that Act from that person).",
        "A mutual cap at a multiple of the fees, with confidentiality, infringement and willful misconduct outside it; a non-solicitation of employees for the term and 12 months after, only where state law enforces it (California generally does not), with carve-outs for general advertising and people who approach on their own.",
        "Uncapped liability for the company, payment due before the work is delivered and accepted, or a non-compete or exclusivity binding an individual contractor (it points to employment, and California voids it).",
      ],
    ],
  ),
  checklist(
    "employment",
    "Standard employment checklist",
    side("the employee", ["employee", "executive", "candidate"], "the employer", ["employer", "company"]),
    "compensation, earned bonuses/commissions, severance and Section 409A, covenants, IP, arbitration",
    [
      [
        "Role, compensation, and variable pay",
        "Title, duties, reporting line, work location and exempt or non-exempt classification stated; base salary and its review cycle stated; bonus and commission plans in writing, with objective measures, when amounts are earned and when they are paid.",
        "A discretionary bonus stated as a target percentage with a payment date, and commissions earned on booking or on collection as the written plan defines, with earned commissions paid after employment ends.",
        "Forfeiture of a bonus or commission already earned merely because employment ended, cuts to base pay without advance written notice, or clawbacks broader than the law or a written company clawback policy requires.",
      ],
      [
        "Termination, cause, and severance",
        'At-will employment where state law allows it, with a narrow "Cause" (willful misconduct, fraud, a felony conviction, or a material breach not cured after written notice); on termination without Cause or resignation for Good Reason, severance of a stated number of weeks or months of base pay plus paid or reimbursed COBRA premiums, conditioned on a release signed by a fixed deadline; for Section 409A, payment in the later year when the time to sign and revoke the release spans two calendar years, and Good Reason within the safe harbor (notice within 90 days of the condition arising, at least 30 days to cure, resignation within a stated period after).',
        "Severance scaled to length of service; Good Reason limited to a material pay cut, a material reduction in duties or a relocation beyond a stated distance, each after notice and a chance to cure.",
        '"Cause" that covers poor performance or any policy breach without notice and cure, severance payable at the company\'s discretion, or a release whose review and revocation periods fall short of what the law requires for age-discrimination claims of an employee aged 40 or over (21 days to consider and 7 to revoke; 45 days to consider, with the ages and job titles of those selected and not selected, in a group program).',
      ],
      [
        "Restrictive covenants and inventions",
        "Confidentiality for as long as information stays confidential, with the carve-outs the law requires: reports to the SEC (SEC Rule 21F-17) and other government agencies, the NLRA Section 7 rights of non-supervisory employees, California's statement that unlawful acts in the workplace may be disclosed (Cal. Gov. Code §12964.5), and the whistleblower-immunity notice of 18 U.S.C. §1833(b); non-solicitation of employees and of customers the employee actually dealt with, for at most 12 months and only where state law allows it (not in California, which voids them under Bus. & Prof. Code §16600 and, since 2024, makes including one actionable under §16600.5); an inventions assignment limited to inventions relating to the business or made with company time, equipment or information, with the carve-out for personal inventions that several states require to be stated; any arbitration clause mutual, with the employer paying the arbitration costs.",
        "A non-compete only where state law permits one, reasonable in length (6–12 months), territory and activities, supported by fresh consideration and any notice or garden-leave pay the state requires.",
        "A non-compete in a state that bans or sharply limits them (California, for one), covenants with no limit in time or territory, assignment of inventions made entirely on the employee's own time without company resources or information, a choice of another state's law or courts to avoid the employee's home-state protections, or arbitration that would bind the employee on sexual-harassment or sexual-assault claims, which federal law lets the employee take to court instead.",
      ],
    ],
  ),
  checklist(
    "lease",
    "Standard lease checklist",
    side("the tenant", ["tenant", "lessee", "subtenant", "sublessee"], "the landlord", [
      "landlord",
      "lessor",
      "sublandlord",
      "sublessor",
    ]),
    "rent & CAM caps, repair duties, default/cure windows, mitigation, assignment, guaranty",
    [
      [
        "Rent, operating expenses, and CAM",
        "Base rent and each increase stated as fixed amounts or percentages; operating expenses and CAM passed through as a stated pro rata share over a base year or expense stop; increases in controllable expenses capped at 3–5% a year, non-cumulative; capital expenditures excluded unless they reduce operating costs, and then amortized; an annual reconciliation with the tenant's right to audit.",
        "A cumulative cap on controllable expenses, or a gross-up of variable expenses to a stated occupancy, provided the tenant's share and the excluded costs are spelled out.",
        "Uncapped pass-through of capital improvements, the landlord's overhead or management fees above a stated percentage, the cost of curing the landlord's own defaults, or reconciliation bills with no time limit and no audit right.",
      ],
      [
        "Maintenance, alterations, and casualty",
        "The landlord maintains and repairs the roof, structure, foundation, building systems and common areas; the tenant maintains the interior of the premises; non-structural alterations under a stated cost need only notice; after a fire or other casualty, rent abates while the premises cannot be used, the landlord restores within a stated period, and either side may terminate if restoration will take longer than a stated time (such as 180 days).",
        "The tenant maintains HVAC equipment serving only its premises under a service contract, with the landlord responsible for replacement; restoration periods extended by force majeure up to a fixed outside date.",
        "Tenant responsibility for structural repairs or for replacing building systems, an obligation to remove alterations the landlord approved without saying at approval that they must be removed, or rent that keeps running while the premises cannot be used.",
      ],
      [
        "Default, assignment, and personal guaranty",
        "Written notice and a cure period before any default: 5–10 days for rent, 30 days for other defaults, extended while a cure is diligently pursued; the landlord's duty to mitigate its damages written in (New York, for one, imposes none for commercial leases); assignment and subletting with the landlord's consent, not to be unreasonably withheld, conditioned or delayed, and allowed without consent to affiliates and to a successor by merger or sale of the business.",
        'A personal guaranty limited to a fixed amount or a number of months\' rent that burns off after a period without default, or a "good-guy" guaranty that ends when the tenant gives notice, vacates and pays rent through the surrender date.',
        "Default and lockout without notice, acceleration of all future rent without a discount to present value or credit for reletting, recapture of the premises or sharing of sublease profits without limits, or an unlimited personal guaranty for the whole term and every renewal.",
      ],
    ],
  ),
  checklist(
    "license",
    "Standard SaaS & license checklist",
    side("the customer", ["customer", "licensee", "subscriber", "client"], "the provider", [
      "provider",
      "licensor",
      "vendor",
      "supplier",
    ]),
    "license scope, uptime/SLA, data ownership, renewal caps, security, liability",
    [
      [
        "Scope, renewals, and fee caps",
        "The license or subscription covers the customer, its affiliates, employees and contractors for the customer's business purposes, with the agreed number of users or volume; renewal requires clear advance notice (several states regulate automatic renewals), and renewal increases are capped at the lesser of CPI or 3–5%.",
        "Automatic one-year renewals if the provider gives written notice of the renewal and any price change at least 30 days before the deadline to decline.",
        "Unlimited price increases on renewal, license audits with penalties beyond paying list price for actual overuse, or terms of service the provider may change on its own by posting a new version.",
      ],
      [
        "Customer data, AI use, and exit",
        "The customer owns its data and the outputs generated from it; the provider uses customer data only to provide the service, keeps it confidential and secure, and does not sell it or use it to train or improve AI models; after termination the customer can export its data in a standard format for 30–60 days, after which the provider deletes it and certifies deletion.",
        "Use of aggregated, de-identified usage data to operate and improve the service, provided it cannot identify the customer or any individual and is shared only in aggregate form.",
        "A license to customer data for any purpose, training of AI models on customer content without opt-in consent, or deletion of data at termination with no export window.",
      ],
      [
        "Warranties, IP indemnity, and liability",
        "The service performs materially as documented; an SLA of at least 99.5–99.9% monthly uptime with service credits and a right to terminate for repeated failures; security maintained to a recognised standard (such as SOC 2 Type II or ISO 27001); the provider defends and indemnifies against third-party claims that the service infringes; liability capped at 12 months' fees, with a higher cap for data breaches and no cap on the infringement indemnity.",
        "Service credits as the sole remedy for ordinary downtime, provided chronic failure (such as missing the SLA in three months of any six) allows termination with a refund of prepaid fees.",
        'A service provided "as is" with no performance warranty, no infringement indemnity, or a cap that reduces the provider\'s liability for data breaches or its own indemnity to a nominal amount.',
      ],
    ],
  ),
  checklist(
    "purchase",
    "Standard purchase agreement checklist",
    side("the seller", ["seller", "vendor", "transferor"], "the buyer", [
      "buyer",
      "purchaser",
      "acquirer",
      "acquiror",
      "transferee",
    ]),
    "price adjustments, reps & survival, baskets/caps, fraud & sandbagging, closing conditions, covenants",
    [
      [
        "Purchase price, holdbacks, and adjustments",
        "The price and how it is paid stated; a working-capital adjustment against an agreed target under a defined accounting methodology with an illustrative closing statement; the buyer's closing statement within 60–90 days, a review and objection period for the seller, and remaining disputes decided by an independent accountant acting as an expert.",
        "An escrow or holdback of a stated share of the price (commonly 5–15%) for a limited period as the first source of indemnity recovery, or a collar within which no working-capital adjustment is made.",
        "An earn-out without defined metrics, accounting rules, information rights and a covenant not to act to avoid it, or an adjustment mechanism that lets one side change the accounting principles after signing.",
      ],
      [
        "Representations, survival, and indemnity",
        "Representations qualified by knowledge and materiality where reasonable and by a disclosure schedule; general representations survive 12–18 months, fundamental representations (organization, authority, title, capitalization) and taxes until the statute of limitations runs plus a short period; indemnity for general representations subject to a deductible basket of about 0.5–1% of the price and a cap of about 10–15%, with the price as the cap for fundamental representations; fraud defined as actual and intentional fraud in making the express representations, with the buyer disclaiming reliance on anything else; an express anti-sandbagging clause (no claim for a breach the buyer knew of before closing).",
        "A tipping basket instead of a deductible, or representations and warranties insurance as the main source of recovery with a small retention shared by the parties; silence on sandbagging only once the governing law's default is checked (Delaware's favors the buyer).",
        "Uncapped indemnity or unlimited survival for ordinary representations, indemnity that is not the exclusive post-closing remedy apart from fraud and claims for specific performance or injunctions, or a fraud exception that reaches recklessness, negligent misrepresentation or statements outside the agreement.",
      ],
      [
        "Closing conditions and covenants",
        "Closing conditions limited to the accuracy of representations (to a material-adverse-effect or materiality standard), performance of covenants in all material respects, the required third-party and government approvals and no order blocking the deal; covenants to run the business in the ordinary course until closing, with the buyer's consent not unreasonably withheld; an outside date after which either side may terminate.",
        "A specific condition for financing or a key customer's consent with a firm deadline; seller non-compete and non-solicit covenants limited to the business sold and reasonable in length (often 3–5 years in a sale of a business) and territory.",
        "A financing or due-diligence condition that lets the buyer walk away at will after signing, a material adverse effect definition without the usual carve-outs (general economic, industry and market conditions, changes in law), or a seller non-compete broader than the business actually sold.",
      ],
    ],
  ),
  checklist(
    "settlement",
    "Standard settlement & release checklist",
    side("the party being paid", ["plaintiff", "claimant", "payee"], "the paying party", [
      "defendant",
      "respondent",
      "payor",
      "payer",
    ]),
    "payment trigger, mutual release scope, carve-outs, employee releases, dismissal timing, confidentiality",
    [
      [
        "Payment and sequence of dismissal",
        "A fixed sum paid by wire within a stated number of days (10–30) after signing and receipt of the payee's tax form and payment details; dismissal with prejudice filed within a stated number of days after the funds clear; each side bears its own fees and costs.",
        "Installment payments secured by a stipulated or consent judgment held in escrow, with acceleration on a missed payment after short written notice and a chance to cure.",
        "Dismissal with prejudice or a release that takes effect before payment is received, payment with no fixed deadline, or a waiver of the payee's remedies if payment is not made.",
      ],
      [
        "Scope of release and carve-outs",
        "Mutual releases of all claims, known or unknown, arising from the dispute (or from the parties' relationship) up to the signing date, with carve-outs for obligations under the settlement itself, claims that cannot be waived by law and existing indemnity or insurance rights; where applicable, an express waiver of statutes that protect unknown claims (such as California Civil Code section 1542); for an employee's claims, what makes the release valid: court or Department of Labor approval to release FLSA wage claims in most courts, and for an employee aged 40 or over the OWBPA terms (plain wording that names the ADEA, written advice to consult a lawyer, 21 days to consider, or 45 in a group program, and 7 to revoke).",
        "A release limited to the claims in the dispute when a general release cannot be agreed, with an express statement of what is preserved.",
        "A one-way general release, a release of claims arising after signing, a release of rights that cannot be waived (such as vested benefits or workers' compensation), or a release binding affiliates, officers and insurers without the same protection in return.",
      ],
      [
        "Confidentiality, non-disparagement, and tax",
        "Mutual confidentiality of the terms with carve-outs for lawyers, tax advisers, insurers, auditors and disclosures required by law; mutual non-disparagement limited to named individuals and official statements; no admission of liability; the tax treatment of the payment stated (wages on a W-2, other amounts on a Form 1099) and each party responsible for its own taxes.",
        "Liquidated damages for breach of confidentiality only if reasonable in amount and limited to deliberate disclosure by the party itself, and never where state law forbids them (in New York they make a release of discrimination, harassment or retaliation claims unenforceable: Gen. Oblig. Law §5-336).",
        "Confidentiality or non-disparagement that bars reports to government agencies or truthful testimony (or, in employment matters, terms the law restricts for harassment and discrimination claims), or repayment of the whole settlement for a minor breach.",
      ],
    ],
  ),
  checklist(
    "loan",
    "Standard loan & guaranty checklist",
    side("the borrower", ["borrower", "company", "maker", "obligor", "debtor", "guarantor", "issuer"], "the lender", [
      "lender",
      "bank",
      "holder",
      "noteholder",
      "secured party",
      "agent",
      "administrative agent",
      "collateral agent",
      "payee",
      "investor",
      "purchaser",
    ]),
    "interest/prepayment, collateral scope, events of default, cure windows, guaranty, note conversion",
    [
      [
        "Economic terms and prepayment",
        "Principal, interest rate (fixed, or a named benchmark such as SOFR plus a margin), payment schedule, maturity and default rate (commonly 2% over the contract rate) stated, with every fee listed; prepayment in whole or in part at any time without premium, with interest due only to the prepayment date.",
        "A declining prepayment premium (such as 2%, then 1%, then none) or yield maintenance for a fixed-rate term loan only, waived for prepayments from insurance or condemnation proceeds.",
        "Interest, fees and default charges that together could exceed the applicable usury limit (a savings clause protects the lender, not the borrower, and in New York a criminally usurious loan is void despite one), rate changes at the lender's discretion, or a prohibition on prepayment for the whole term.",
      ],
      [
        "Collateral, covenants, and guaranty",
        "Collateral limited to what the deal requires and described specifically, with excluded assets (such as contracts and licenses that prohibit liens, payroll and trust accounts); financial covenants set with a cushion over the borrower's projections and tested no more than quarterly; any guaranty limited in amount or to the loan itself.",
        "A lien on all business assets with customary carve-outs and permitted liens, or a personal guaranty limited in amount or released once stated financial tests are met for a stated period.",
        "Liens on personal assets or a spouse's guaranty the deal does not require, cross-collateralization with unrelated debts, or an unlimited personal guaranty that also covers future, unrelated obligations.",
      ],
      [
        "Events of default and cure",
        "Events of default defined and limited, with grace and cure periods: 5–10 days after notice for payment defaults and 30 days for covenant defaults; representations judged by materiality; acceleration and enforcement only after a cure period ends.",
        "A shorter grace period for payment defaults, provided written notice is required and an occasional late payment within the grace period is not a default.",
        "A material-adverse-change default in the lender's sole discretion, cross-default to any other obligation without a threshold amount, or a confession of judgment or waiver of notice and cure rights the governing law would otherwise give the borrower.",
      ],
      [
        "Conversion (convertible notes)",
        "Automatic conversion at a qualified financing of a stated minimum size into the securities sold in it, at the lower of the round price less a discount (commonly 15–20%) and the price set by a valuation cap; on a sale of the company before then, repayment with interest or, at the holder's choice, conversion at the cap; at maturity, conversion at the cap or an extension by a majority in interest of the holders rather than a cash demand.",
        "Repayment at maturity only if a majority in interest of the holders demands it after a stated notice period, with amendments and waivers by that majority binding every note.",
        "Conversion into shares with more rights than the new investors get (such as a liquidation preference above the discounted price the holder actually paid), a payout of several times principal on a sale of the company, or a maturity at which any one holder can demand cash the company cannot pay.",
      ],
    ],
  ),
  checklist(
    "operating",
    "Standard LLC & company agreement checklist",
    side("a minority member", [], "the majority or managing members", [
      "manager",
      "managing member",
      "majority member",
      "general partner",
    ]),
    "governance & vetoes, capital calls/dilution, tax distributions, ROFR/drag/tag, exit",
    [
      [
        "Governance and major-decision protections",
        "Management stated clearly (member-managed, manager-managed or a board); ordinary decisions by the managers or a majority in interest; a list of major decisions that need a supermajority or each significant member's consent (issuing new interests, debt above a threshold, sale of the company or substantially all its assets, related-party transactions, amending the agreement, admitting members, dissolution); information and inspection rights for every member.",
        "Veto rights limited to a short list of fundamental decisions, held only while the member keeps a minimum percentage interest.",
        "Amendments that adversely and disproportionately affect a member without its consent, elimination of fiduciary duties (which some states, such as Delaware, permit) without a defined contractual standard in their place, or managers able to approve their own related-party dealings.",
      ],
      [
        "Capital calls, dilution, and tax distributions",
        "Initial contributions fixed with no obligation to contribute more; additional capital only with majority or supermajority approval and offered to all members pro rata (preemptive rights); tax distributions at least quarterly, enough to cover each member's tax on allocated income at an assumed rate.",
        "Mandatory capital calls up to a stated total, with a non-contributing member diluted by a fair formula (not a punitive multiple) or the shortfall treated as a member loan at a stated rate.",
        "Unlimited capital calls, punitive dilution of a member who does not contribute, or no tax distributions while taxable income is allocated to members.",
      ],
      [
        "Transfers, drag/tag, and buy-sell exit",
        "Transfers need consent except to affiliates and estate-planning vehicles; the other members have a right of first refusal; minority members have tag-along rights on a sale of a controlling interest; a drag-along applies only to an arm's-length sale to a third party above a stated value, on the same price and terms per unit for all; buy-outs on death, disability or departure at fair market value set by an independent appraiser.",
        "A buy-sell (shotgun) clause or put and call rights after a lock-up period, with the price payable over a stated number of years at a reasonable interest rate.",
        "A drag-along that can force a sale on different terms or with uncapped indemnities or non-competes for dragged members, forfeiture of a departing member's vested interest at book value or nothing except for defined bad acts, or no way to exit at all.",
      ],
    ],
  ),
  checklist(
    "dpa",
    "Standard data processing checklist",
    side("the controller", ["controller", "customer", "business"], "the processor", [
      "processor",
      "service provider",
      "vendor",
      "supplier",
      "provider",
    ]),
    "processing limits, sub-processors, breach window, audits, transfers, deletion, liability alignment",
    [
      [
        "Scope of processing and sub-processors",
        "The processor acts only on the controller's documented instructions; the subject matter, duration, nature and purpose of processing and the categories of personal data and data subjects are set out in an annex; for US state privacy laws, the service-provider terms they require (no selling or sharing, no use for other purposes, no combining with other data); sub-processors listed, new ones notified in advance (such as 30 days) with a right to object, each bound by equivalent terms, and the processor liable for them.",
        "General authorization for sub-processors through a published list with email notice of changes, provided the controller may object and terminate the affected service with a refund of prepaid fees.",
        "Processing for the processor's own purposes (including training models, analytics or marketing), no list of sub-processors, or a processor that disclaims responsibility for its sub-processors.",
      ],
      [
        "Security, breach notice, and cooperation",
        "Technical and organizational measures described in an annex (encryption in transit and at rest, access controls, logging, testing); personnel bound by confidentiality; notice of a personal data breach without undue delay and within 24–48 hours of discovery, with the facts the controller needs for its own regulatory notices (72 hours under the GDPR); help with data-subject requests and impact assessments; audit rights met by third-party reports, with an on-site audit after a breach or at a regulator's request.",
        "Breach notice within 72 hours where the controller's own deadlines allow it, and audits satisfied by current SOC 2 Type II or ISO 27001 reports, with on-site audits limited to once a year on reasonable notice.",
        'Breach notice only "promptly" with no outer limit or after the processor finishes investigating, no audit or report rights at all, or charges for help the law requires the processor to give.',
      ],
      [
        "Cross-border transfers, deletion, and liability",
        "Transfers out of the EEA, the UK or Switzerland only under an adequacy decision (including the Data Privacy Framework for a certified U.S. recipient) or the EU Standard Contractual Clauses with a transfer impact assessment, adding the UK Addendum for UK data and the Swiss amendments for Swiss data; return or deletion of all personal data at the end of the services, with written certification; liability for data-protection breaches under a cap higher than the main agreement's general cap.",
        "Deletion from backups on the normal backup cycle, kept secure and out of use until then; a separate higher cap for data-protection breaches set as a multiple of annual fees.",
        "Transfers with no transfer mechanism, keeping personal data after termination for the processor's own use, or a liability cap so low that the controller carries the fines and claims the processor causes.",
      ],
    ],
  ),
];

// None for engagement letters: a firm's own terms are not held against a checklist.
export function starterChecklist(docType: string | null | undefined): StarterChecklist | null {
  return STARTER_CHECKLISTS.find((list) => list.docType === docType) ?? null;
}

type Standing = "favoured" | "other" | "unknown";

function standingOf(sides: ChecklistSide, client: Party | null): Standing {
  // The defined name tells the side; a party the contract calls only "the
  // Landlord" has that as its name.
  const names = [client?.role, client?.name].map((name) => (name ?? "").trim().toLowerCase().replace(/\s+/g, " "));
  const is = (roles: readonly string[]) =>
    names.some((name) => roles.includes(name) || roles.includes(name.replace(/s$/, "")));
  if (is(sides.otherRoles)) return "other";
  if (is(sides.favouredRoles)) return "favoured";
  return "unknown";
}

function sideText(sides: ChecklistSide, client: Party | null): string {
  const asks = `read them as what ${sides.favours} is likely to ask for, not as my client's positions: "Never accept" marks what ${sides.favours} will resist, and a protection for ${sides.favours} that the document lacks is no gap for my client. Advise from my client's side, and where you measure the document against this checklist, say what each result means for my client.`;
  switch (standingOf(sides, client)) {
    case "favoured":
      return `These positions are written for ${sides.favours}, the side I act for.`;
    case "other":
      return `These positions are written for ${sides.favours}, and I act for ${sides.other}, so ${asks}`;
    case "unknown":
      return `These positions are written for ${sides.favours}. If I act for ${sides.other}, ${asks}`;
  }
}

// A playbook of the user's own has no side: its positions are the user's.
export function checklistPrompt(
  list: { name: string; positions: string; side?: ChecklistSide | null },
  client: Party | null = null,
): string {
  const intro = `Check this document against Kestrium's "${list.name}" below as review guidance (never cite this checklist itself as document evidence; cite only paragraph ids from the document, and flag any expected term that is missing):`;
  const side = list.side ? `\n\n${sideText(list.side, client)}` : "";
  return `${intro}${side}\n\n${list.positions}`;
}
