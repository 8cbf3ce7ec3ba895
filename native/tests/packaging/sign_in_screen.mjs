// The packaged app's page under WebDriver: started from the given binary (the
// automation build of the packaging tree, which embeds the same bundle as the
// installed app), it must come up on its sign-in screen.
//   node sign_in_screen.mjs BINARY
import { startApp } from "../../../e2e/support/app.js";
import { waitForScreen } from "../../../e2e/support/screens.js";

const [binary] = process.argv.slice(2);
const app = await startApp({ binary });
try {
  await waitForScreen(app.browser, "signin");
  console.log("sign-in screen shown");
} finally {
  await app.stop();
}
