import { describe, expect, it } from "vitest";
import { askMessages, questionFor, standingContext } from "../../src/ask/messages";
import { classify } from "../../src/ask/requests";
import type { Thread } from "../../src/matters/threads";
import { taskById, type Task } from "../../src/tasks/task_table";
import { threadOf, turnOf } from "../threads";

function task(id: string): Task {
  const found = taskById(id);
  if (!found) throw new Error(id);
  return found;
}

const thread: Thread = threadOf({
  title: "Lease",
  attachment: {
    name: "Lease.docx",
    kind: "docx",
    paragraphs: [{ id: "p1", text: "Rent is due monthly." }],
    pages: null,
    chars: 20,
  },
  turns: [turnOf({ question: "Key dates and deadlines", kind: "review" })],
});

describe("a task as a request", () => {
  it.each([
    ["keydates", "", "review"],
    ["form", "For Beta LLC", "draft"],
    ["chronology", "draft the timeline", "review"],
  ])("%s with %j runs as its kind %s", (id, text, kind) => {
    expect(classify(text, true, false, { task: task(id) })).toBe(kind);
  });

  it.each([
    ["keydates", "", task("keydates").instruction],
    ["chronology", "Only 2024.", `${task("chronology").instruction}\n\nAlso: Only 2024.`],
    ["form", " For Beta LLC, rent $5,000 ", `${task("form").instruction}\n\nThe new deal: For Beta LLC, rent $5,000`],
  ])("%s with %j ends with its instruction", (id, text, last) => {
    const messages = askMessages(thread, text, false, { task: task(id) }, standingContext(thread, null));
    expect(messages.at(-1)).toEqual({ role: "user", content: last });
    expect(messages[1]?.content).toContain("[p1] Rent is due monthly.");
  });

  it("shows the task's label as the question when nothing was typed", () => {
    expect(questionFor("", "review", { task: task("keydates") })).toBe("Key dates and deadlines");
    expect(questionFor(" For Beta ", "draft", { task: task("form") })).toBe("For Beta");
  });
});
