// How long the stream reader takes on one answer line sent in many pieces
// (a server that never breaks its lines, or one huge chunk of text), and on
// many short lines in one piece. Printed, never asserted:
//
//   npx vitest bench --run --config web/vite.config.ts bench/stream_reader.bench.ts
import { bench, describe } from "vitest";
import type { RequestBody } from "../src/models/completion_types";
import { readCompletionStream } from "../src/models/stream_reader";

const body: RequestBody = { model: "m", messages: [{ role: "user", content: "x" }], max_tokens: 100 };

function pieces(text: string, size: number): Uint8Array[] {
  const bytes = new TextEncoder().encode(text);
  const out: Uint8Array[] = [];
  for (let i = 0; i < bytes.length; i += size) out.push(bytes.slice(i, i + size));
  return out;
}

const oneLine = (megabytes: number) =>
  pieces(
    `data: ${JSON.stringify({ choices: [{ delta: { content: "a".repeat(megabytes * 1_000_000) }, finish_reason: "stop" }] })}\n\ndata: [DONE]\n\n`,
    16384,
  );
const manyLines = pieces(
  `${`data: ${JSON.stringify({ choices: [{ delta: { content: "ab" } }] })}\n\n`.repeat(40000)}data: [DONE]\n\n`,
  1 << 30,
);

function read(chunks: Uint8Array[]): Promise<unknown> {
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(chunk);
      controller.close();
    },
  });
  return readCompletionStream(
    stream,
    body,
    () => {},
    () => {},
  );
}

const once = { iterations: 3, time: 0, warmupIterations: 0, warmupTime: 0 };

describe("reading a stream", () => {
  for (const megabytes of [2, 4, 8]) {
    const chunks = oneLine(megabytes);
    bench(`one ${megabytes} MB line in 16 KB pieces`, () => read(chunks).then(() => {}), once);
  }
  bench("40,000 short lines in one piece", () => read(manyLines).then(() => {}), once);
});
