import { inShell, invoke } from "./platform/bridge";

// Placeholder until the client shell arrives: proves the page reached the
// host by asking for a file handed over at start.
async function boot(): Promise<void> {
  const status = document.getElementById("shell-status");
  if (!status) return;
  if (!inShell()) {
    status.textContent = "Running outside the desktop app.";
    return;
  }
  try {
    await invoke<unknown>("take_shared_file");
    status.textContent = "Ready.";
  } catch (error) {
    status.textContent = String(error);
  }
}

void boot();
