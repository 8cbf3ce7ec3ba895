// "Before you send" as a matter of its own: the check runs here, so the
// thread is made directly, with a receipt that says nothing was sent and no
// run report or run history.
import type { Attachment } from "../document/attachment";
import type { Party } from "../document/party";
import { cleanName } from "../export/export_names";
import { saveMattersHistory } from "../matters/history";
import { matterFor } from "../matters/matter_documents";
import { newThreadId, threads, type Thread, type Turn } from "../matters/threads";
import { setText } from "../shell/dom";
import { showScreen } from "../shell/screens";
import { word } from "../shell/wording";
import { localCheck, localCheckAnswer } from "../tasks/local_check";
import { renderCurrentThread } from "./answer_view";

export const LOCAL_CHECK_QUESTION = "Check this before I send it.";

// partyNames: the parties found in the document when it was attached.
export function runLocalCheck(attachment: Attachment, client: Party | null, partyNames: readonly string[]): void {
  const answer = localCheckAnswer(localCheck(attachment.paragraphs, partyNames), attachment.paragraphs.length, word);
  const now = Date.now();
  const turn: Turn = {
    question: LOCAL_CHECK_QUESTION,
    answer,
    details: "",
    choice: null,
    kind: "ask",
    receipt: { at: now, via: "service", docs: [], local: true },
  };
  // The document's matter, when it has one, takes the check as its next turn;
  // not while a request runs, which may be writing that matter's last turn.
  const matter = threads.busy ? null : matterFor(threads.list, attachment, []);
  const thread: Thread = matter ?? {
    id: newThreadId(),
    title: cleanName(attachment.name),
    attachment,
    extras: [],
    playbookId: null,
    useStarter: false,
    docTypeId: null,
    client,
    lastOpened: now,
    turns: [],
  };
  if (matter) {
    matter.attachment = attachment;
    matter.client = client;
    matter.lastOpened = now;
  }
  thread.turns.push(turn);
  threads.list = [thread, ...threads.list.filter((other) => other !== thread)];
  threads.current = thread;
  renderCurrentThread();
  setText("answer-error", "");
  showScreen("answer-screen", true);
  void saveMattersHistory();
}
