// The Stop button under home's progress line while pages are being read.
import { byId } from "../../shell/dom";
import { onReadingChange, stopReading } from "../core/page_reading";

export function wireStopReading(): void {
  const button = byId<HTMLButtonElement>("home-stop");
  if (!button) return;
  button.addEventListener("click", () => stopReading());
  onReadingChange((reading) => {
    button.hidden = !reading;
  });
}
