// One completion whose streamed pieces are gathered into a single reply,
// for the callers that read the whole answer rather than watch it arrive.
import type { Receipt, Usage } from "./costs";
import type { ChatMessage, CompletionContext } from "./completion_types";
import { meteredCompletion } from "./metered_completion";

// What a feature says of an answer that ended well with no words in it
// (a reasoning model that spent its answer thinking, a refusal with none).
export const EMPTY_ANSWER = "Kestrium's answer was empty. Please try again.";

export type TextResult =
  { status: "ok"; text: string; receipt: Receipt; usage: Usage } | { status: "blocked"; reason: string };

// Each call gathers its own reply, so calls sharing one context may run at
// the same time; the context's own listener still hears every event.
// `onText` hears this call's own pieces of text as they arrive.
export async function completeText(
  context: CompletionContext,
  system: string,
  user: string,
  onText?: (piece: string) => void,
): Promise<TextResult> {
  let text = "";
  const previous = context.onEvent;
  const messages: ChatMessage[] = [
    { role: "system", content: system },
    { role: "user", content: user },
  ];
  const result = await meteredCompletion(
    {
      ...context,
      onEvent: (event) => {
        if (event.type === "delta") {
          text += event.text;
          onText?.(event.text);
        }
        previous?.(event);
      },
    },
    messages,
  );
  if (result.status === "blocked") return result;
  return { status: "ok", text, receipt: result.receipt, usage: result.usage };
}
