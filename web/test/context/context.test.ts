// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import {
  NO_CHECKLIST,
  STARTER_VALUE,
  checklistOfChoice,
  pickerOptions,
  selectChecklist,
  type PickerInput,
} from "../../src/context/checklist_choice";
import { contextLine, contextText } from "../../src/context/context_text";
import { PRACTICE_STATES, practiceState, setPracticeState } from "../../src/context/practice_state";

const acme = { name: "Acme Corp", role: "Company" };

describe("the context text and line", () => {
  it.each([
    [null, null, ""],
    [
      acme,
      null,
      `\n\nI represent Acme Corp (the "Company"). Protect Acme Corp's interests, and judge every term from its side.`,
    ],
    [
      { name: "Jane Roe", role: null },
      null,
      "\n\nI represent Jane Roe. Protect Jane Roe's interests, and judge every term from its side.",
    ],
    [
      { name: "First Bank, N.A.", role: null },
      null,
      "\n\nI represent First Bank, N.A. Protect First Bank, N.A.'s interests, and judge every term from its side.",
    ],
    [
      { name: "First Bank, N.A.", role: "Lender" },
      null,
      `\n\nI represent First Bank, N.A. (the "Lender"). Protect First Bank, N.A.'s interests, and judge every term from its side.`,
    ],
    [
      null,
      "Texas",
      "\n\nI practice in Texas. Where Texas law changes the answer (enforceability, required wording, deadlines), say so; if the agreement chooses another state's law, note that too.",
    ],
    [
      acme,
      "New York",
      `\n\nI represent Acme Corp (the "Company"). Protect Acme Corp's interests, and judge every term from its side.\nI practice in New York. Where New York law changes the answer (enforceability, required wording, deadlines), say so; if the agreement chooses another state's law, note that too.`,
    ],
  ] as const)("%j in %j", (client, state, text) => {
    expect(contextText(client, state)).toBe(text);
  });

  it.each([
    [null, null, ""],
    [acme, null, "For Acme Corp"],
    [acme, "Ohio", "For Acme Corp · Ohio law"],
    [null, "Ohio", "Side not chosen · Ohio law"],
  ] as const)("line for %j in %j", (client, state, line) => {
    expect(contextLine(client, state)).toBe(line);
  });
});

describe("the practice state", () => {
  beforeEach(() => localStorage.clear());

  it("lists the 50 states and the District of Columbia in order", () => {
    expect(PRACTICE_STATES).toHaveLength(51);
    expect([...PRACTICE_STATES].sort()).toEqual(PRACTICE_STATES);
    expect(PRACTICE_STATES.slice(7, 10)).toEqual(["Delaware", "District of Columbia", "Florida"]);
  });

  it.each([
    ["Delaware", "Delaware"],
    ["District of Columbia", "District of Columbia"],
    ["Ontario", null],
    ["delaware", null],
    ["", null],
  ])("a stored %j reads as %j", (stored, read) => {
    localStorage.setItem("kt.practiceState", stored);
    expect(practiceState()).toBe(read);
  });

  it("sets, and clears with nothing or an unknown name", () => {
    setPracticeState("Utah");
    expect(localStorage.getItem("kt.practiceState")).toBe("Utah");
    setPracticeState(null);
    expect(localStorage.getItem("kt.practiceState")).toBeNull();
    setPracticeState("Utah");
    setPracticeState("Narnia");
    expect(practiceState()).toBeNull();
  });
});

describe("the checklist picker", () => {
  const nda = { id: "pb-nda", name: "Our NDA positions", docType: "nda" };
  const named = { id: "pb-lease", name: "Retail lease playbook", docType: null };
  const other = { id: "pb-msa", name: "Vendor terms", docType: "msa" };
  const base: PickerInput = { document: true, docType: "nda", playbooks: [], userChoice: null, justCreated: null };

  it.each<[string, Partial<PickerInput>, string, boolean]>([
    // 1. A playbook just made from the built-in checklist, when listed.
    ["just created and listed", { playbooks: [nda], justCreated: "pb-nda", userChoice: "" }, "pb-nda", true],
    ["just created but not listed", { justCreated: "pb-gone" }, STARTER_VALUE, false],
    // 2. The user's choice, while it is still offered.
    ["chose no checklist", { userChoice: "" }, NO_CHECKLIST, true],
    ["chose the built-in", { userChoice: STARTER_VALUE }, STARTER_VALUE, true],
    ["chose a playbook", { playbooks: [other], userChoice: "pb-msa" }, "pb-msa", true],
    ["chose a playbook that is gone", { userChoice: "pb-msa" }, NO_CHECKLIST, true],
    ["chose the built-in, no longer offered", { docType: "engagement", userChoice: STARTER_VALUE }, NO_CHECKLIST, true],
    // 3. Otherwise the user's playbook for the type, else the built-in.
    ["playbook by its type", { playbooks: [other, nda] }, "pb-nda", false],
    ["playbook by its name's type", { docType: "lease", playbooks: [other, named] }, "pb-lease", false],
    ["built-in for the type", { playbooks: [other] }, STARTER_VALUE, false],
    ["no built-in for an engagement letter", { docType: "engagement" }, NO_CHECKLIST, false],
    ["no type", { docType: null, playbooks: [other] }, NO_CHECKLIST, false],
    ["pasted text", { document: false, playbooks: [nda] }, NO_CHECKLIST, false],
  ])("%s", (_case, input, value, userChose) => {
    expect(selectChecklist({ ...base, ...input })).toEqual({ value, userChose });
  });

  it("offers no checklist, the built-in for documents, then playbooks", () => {
    expect(pickerOptions({ document: true, docType: "nda", playbooks: [other] })).toEqual([
      { value: "", label: "No checklist" },
      { value: STARTER_VALUE, label: "Standard NDA checklist (built-in)" },
      { value: "pb-msa", label: "Vendor terms" },
    ]);
    expect(pickerOptions({ document: false, docType: "nda", playbooks: [] })).toEqual([
      { value: "", label: "No checklist" },
    ]);
  });

  it.each([
    ["", { playbookId: null, useStarter: false }],
    [STARTER_VALUE, { playbookId: null, useStarter: true }],
    ["pb-1", { playbookId: "pb-1", useStarter: false }],
  ])("records %j on a thread", (value, recorded) => {
    expect(checklistOfChoice(value)).toEqual(recorded);
  });
});
