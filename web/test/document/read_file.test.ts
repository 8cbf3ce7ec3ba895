// @vitest-environment jsdom
// A Word file read over the real page bridge keeps what the reader says of
// each paragraph, its clause number included.
import { beforeAll, expect, it } from "vitest";
import { readFile } from "../../src/document/read_file";
import { installFakeHost, type FakeHost } from "../fake_host";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
});

it("keeps each Word paragraph's clause number on the attachment", async () => {
  const paragraphs = [
    { id: "p1", text: "PAYMENT", style: "Heading1", number: "6." },
    { id: "p2", text: "Invoices are due monthly.", style: null, number: "6.1" },
    { id: "p3", text: "Signed by the parties.", style: null, number: null },
  ];
  host.answers = {
    parse_docx: [true, { paragraphs, paragraph_count: 3, changed: [], comments: [], authors: [] }],
  };
  const attachment = await readFile("msa.docx", new TextEncoder().encode("PK"));
  expect(attachment.paragraphs).toEqual(paragraphs);
});
