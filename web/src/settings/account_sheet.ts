// Who is signed in, and the way out, from home's account button.
import { currentSession } from "../account/service";
import { busyButton, byId } from "../shell/dom";
import { html } from "../shell/markup";
import { closeSheet, openSheet } from "../shell/sheet";
import { signOut } from "./sign_out";

export async function openAccountSheet(): Promise<void> {
  const email = (await currentSession())?.user?.email ?? "";
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Account</h2>
     <div class="list"><div class="row"><span class="ico"></span><span><span class="t">Signed in</span><span class="s wrap" id="account-email">${email}</span></span><span></span></div></div>
     <button class="secondary" type="button" id="signout-btn">Sign out</button>`,
    (body) => {
      body.querySelector("#signout-btn")?.addEventListener("click", () =>
        void busyButton("signout-btn", "Signing out…", async () => {
          await signOut();
          closeSheet();
        }),
      );
    },
  );
}

export function wireAccountSheet(): void {
  byId("account-btn")?.addEventListener("click", () => void openAccountSheet());
}
