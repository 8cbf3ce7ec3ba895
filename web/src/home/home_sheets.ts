// Home's two bottom sheets: More options, and who the user represents.
import { byId, fieldValue } from "../shell/dom";
import { chevron, tile } from "../shell/icons";
import { html } from "../shell/markup";
import { word } from "../shell/wording";
import { continueAfterSide, renderActionArea } from "./home";
import { MAX_EXTRAS, home } from "./home_state";
import { PRACTICE_STATES, practiceState, setPracticeState } from "../context/practice_state";
import { MAX_PARTY_NAME } from "../context/parties";
import type { Party } from "../document/party";
import { threads } from "../matters/threads";
import { currentScreen } from "../shell/screens";
import { closeSheet, openSheet } from "../shell/sheet";
import { taskList, taskRow, type Task } from "../tasks/task_table";
import { routines, type Routine } from "../style/core/routines";
import { routineClicked, routineRows } from "../style/screen/routine_rows";

function clientSecondLine(): string {
  const state = practiceState();
  // The state is where the user practises, never the document's law.
  if (home.client) return `Protecting ${home.client.name}${state ? ` · You practice in ${state}` : ""}`;
  if (state) return `You practice in ${state} · optional client side`;
  return "Optional — tell Kestrium whose side to protect";
}

// docTypeId: the detected type of the document, which decides the task
// offered first. A saved routine runs at once.
export function openMoreOptions(
  docTypeId: string | null,
  runTask: (task: Task) => void,
  runRoutine: (routine: Routine) => void,
): void {
  const attachment = home.attachment;
  if (!attachment) return;
  const saved = routines();
  const extras = home.extras.length;
  const tasks = taskList(extras, docTypeId);
  const subtitle = extras ? `${attachment.name} and ${extras} more` : attachment.name;
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">${extras ? html`With these documents` : html`More options`}</h2>
     <p class="sheet-sub">${subtitle}</p>
     <div class="list">
       <button class="row" type="button" id="more-client">${tile("briefcase")}<span><span class="t">Choose your client &amp; state law</span><span class="s wrap">${clientSecondLine()}</span></span>${chevron}</button>
       ${routineRows(saved)}
       ${tasks.map((task) => {
         const row = taskRow(task, extras);
         return html`<button class="row" type="button" data-task="${task.id}">${tile(task.icon)}<span><span class="t">${word(row.label)}</span><span class="s wrap">${word(row.sub)}</span></span>${chevron}</button>`;
       })}
     </div>
     ${extras < MAX_EXTRAS ? html`<button class="secondary" type="button" id="more-add">Add another document</button>` : []}`,
    (body) => {
      body.querySelector("#more-client")?.addEventListener("click", openClientSheet);
      body.addEventListener("click", (event) => {
        const routine = routineClicked(event, saved);
        if (!routine) return;
        closeSheet();
        runRoutine(routine);
      });
      for (const row of body.querySelectorAll<HTMLElement>("[data-task]")) {
        row.addEventListener("click", () => {
          const task = tasks.find((t) => t.id === row.dataset.task);
          closeSheet();
          if (task) runTask(task);
        });
      }
      body.querySelector("#more-add")?.addEventListener("click", () => {
        closeSheet();
        byId<HTMLInputElement>("file2")?.click();
      });
    },
  );
}

// The suggested parties, plus the chosen client when it is not one of them,
// so reopening the sheet never loses a typed name.
function clientChoices(): Party[] {
  const current = home.client;
  const key = current?.name.toLowerCase();
  return current && !home.parties.some((party) => party.name.toLowerCase() === key)
    ? [...home.parties, current]
    : home.parties;
}

export function openClientSheet(): void {
  const current = home.client;
  const state = practiceState();
  const choices = clientChoices();
  const parties = choices.map(
    (party, i) =>
      html`<label class="choice"><input type="radio" name="client" value="${i}"${current?.name === party.name ? html` checked` : []} /><span><span class="t">${party.name}</span>${party.role ? html`<span class="s">The ${party.role}</span>` : []}</span></label>`,
  );
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Who do you represent?</h2>
     <p class="sheet-sub">Kestrium protects this side in every review and redline. You can skip this.</p>
     <div role="radiogroup" aria-labelledby="sheet-title">${parties}
       <label class="choice"><input type="radio" name="client" value="none"${current ? [] : html` checked`} />
       <span><span class="t">Not sure / let Kestrium judge</span><span class="s">It works out the side from your request</span></span></label>
     </div>
     <label class="field">Someone else<input id="client-name" placeholder="Your client's name" /></label>
     <label class="field">State you practice in<select id="client-state"><option value="">Not set</option>${PRACTICE_STATES.map(
       (name) => html`<option${name === state ? html` selected` : []}>${name}</option>`,
     )}</select></label>
     <button class="primary" type="button" id="client-done">Done</button>`,
    (body) => {
      for (const radio of body.querySelectorAll('input[name="client"]')) {
        radio.addEventListener("change", () => {
          const typed = byId<HTMLInputElement>("client-name");
          if (typed) typed.value = "";
        });
      }
      body.querySelector("#client-done")?.addEventListener("click", () => {
        const typed = fieldValue("client-name").trim().slice(0, MAX_PARTY_NAME);
        const checked = body.querySelector<HTMLInputElement>('input[name="client"]:checked')?.value;
        const client = typed
          ? { name: typed, role: null }
          : checked && checked !== "none"
            ? (choices[Number(checked)] ?? null)
            : null;
        home.client = client;
        // "Not sure" settles the side too: the document is read neutrally.
        home.sideDeferred = client === null;
        // A thread being read on the answer screen acts for the same side from its next request.
        if (currentScreen() === "answer-screen" && threads.current) threads.current.client = client;
        setPracticeState(byId<HTMLSelectElement>("client-state")?.value || null);
        closeSheet();
        renderActionArea();
        continueAfterSide();
      });
    },
  );
}
