#!/usr/bin/env python3
"""The Windows build of kestrium-docx, run under Wine, against the Linux build,
byte for byte, on every document of the corpus:

- parse: the same stdout (no "\\r\\n" for "\\n"), the same exit code;
- inplace: the same edits (chosen from the Linux parse) give the same exit
  code, the same message and, when written, the same file;
- redline: the same request gives the same file;

and the cases where Windows alone used to go wrong: a file name outside the
system's code page, and a file past 2 GiB, which must be "too large", not
"could not read".

usage: compare_with_linux.py LINUX_TOOL WINDOWS_TOOL.exe CORPUS_DIR
(WINEPREFIX set by the caller; wine on PATH.)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

DATE = "2026-01-31T09:00:00Z"


def run(command, stdout_path):
    with open(stdout_path, "wb") as out:
        done = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stderr


def linux(tool, *arguments, out):
    return run([tool, *arguments], out)


def windows(tool, *arguments, out):
    # Wine writes nothing of its own to stdout with WINEDEBUG=-all. Messages
    # on stderr are for a person at a console and end their lines as Windows
    # does ("\r\n"); their text must be the same.
    code, err = run(["wine", tool, *arguments], out)
    return code, err.replace(b"\r\n", b"\n")


def edits_for(document):
    """Three edits a reviewer would make: a word added, a sentence cut, a comment."""
    paragraphs = [p for p in document["paragraphs"] if p["text"].strip()]
    edits = []
    if paragraphs:
        first = paragraphs[0]
        edits.append({"id": first["id"], "text": first["text"] + " (as amended)", "comment": None})
    if len(paragraphs) > 2:
        middle = paragraphs[len(paragraphs) // 2]
        words = middle["text"].split(" ")
        edits.append({"id": middle["id"], "text": " ".join(words[: max(1, len(words) // 2)]),
                      "comment": "Shorter, as agreed — «ok»."})
    if len(paragraphs) > 1:
        last = paragraphs[-1]
        edits.append({"id": last["id"], "text": "Übersicht: " + last["text"], "comment": None})
    return edits


def main():
    linux_tool, windows_tool, corpus = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    documents = sorted(corpus.rglob("*.docx"))
    if not documents:
        print(f"no corpus at {corpus}")
        return 1
    failures = []
    counts = {"parse": 0, "inplace written": 0, "inplace refused": 0, "redline": 0}
    work = Path(tempfile.mkdtemp(prefix="kestrium-windows-compare-"))
    try:
        for index, document in enumerate(documents):
            name = document.relative_to(corpus)
            a, b = work / "a.out", work / "b.out"
            code_a, err_a = linux(linux_tool, "parse", str(document), out=a)
            code_b, err_b = windows(windows_tool, "parse", str(document), out=b)
            if (code_a, err_a, a.read_bytes()) != (code_b, err_b, b.read_bytes()):
                failures.append(f"parse {name}: exit {code_a}/{code_b} {err_a!r}/{err_b!r}")
                continue
            counts["parse"] += 1
            if code_a != 0:
                continue
            parsed = json.loads(a.read_bytes())
            edits = work / "edits.json"
            edits.write_text(json.dumps(edits_for(parsed), ensure_ascii=False), encoding="utf-8")
            out_a, out_b = work / "a.docx", work / "b.docx"
            for path in (out_a, out_b):
                path.unlink(missing_ok=True)
            code_a, err_a = linux(linux_tool, "inplace", str(document), str(edits), "--date", DATE, "-o", str(out_a),
                                  out=a)
            code_b, err_b = windows(windows_tool, "inplace", str(document), str(edits), "--date", DATE, "-o",
                                    str(out_b), out=b)
            same_files = out_a.exists() == out_b.exists() and (
                not out_a.exists() or out_a.read_bytes() == out_b.read_bytes())
            if (code_a, err_a) != (code_b, err_b) or not same_files:
                failures.append(f"inplace {name}: exit {code_a}/{code_b} {err_a!r}/{err_b!r} same files {same_files}")
            else:
                counts["inplace written" if code_a == 0 else "inplace refused"] += 1
            # A redline of the document's own text against the edited one,
            # for a few documents (the writer does not depend on the input).
            if index % 4 == 0:
                texts = [p["text"] for p in parsed["paragraphs"]][:200]
                if not texts:
                    continue
                revised = list(texts)
                for i in range(0, len(revised), 3):
                    revised[i] = revised[i].replace(" the ", " the said ", 1) + " ✓"
                request = work / "request.json"
                request.write_text(json.dumps({"original": texts, "revised": revised,
                                               "comments": [None if i % 5 else "Why? 理由" for i in range(len(texts))],
                                               "date": DATE}, ensure_ascii=False), encoding="utf-8")
                for path in (out_a, out_b):
                    path.unlink(missing_ok=True)
                code_a, err_a = linux(linux_tool, "redline", str(request), "-o", str(out_a), out=a)
                code_b, err_b = windows(windows_tool, "redline", str(request), "-o", str(out_b), out=b)
                same_files = out_a.exists() and out_b.exists() and out_a.read_bytes() == out_b.read_bytes()
                if (code_a, err_a) != (code_b, err_b) or not same_files:
                    failures.append(f"redline {name}: exit {code_a}/{code_b} {err_a!r}/{err_b!r}")
                else:
                    counts["redline"] += 1

        # A name outside any ANSI code page reaches the file whole.
        wide = work / "合同 — Überprüfung.docx"
        shutil.copyfile(documents[0], wide)
        code_a, _ = linux(linux_tool, "parse", str(documents[0]), out=work / "a.out")
        code_b, err_b = windows(windows_tool, "parse", str(wide), out=work / "b.out")
        if code_b != code_a or (work / "a.out").read_bytes() != (work / "b.out").read_bytes():
            failures.append(f"a UTF-8 file name: exit {code_b} {err_b!r}")
        # Past 2 GiB (a sparse file: nothing is written or read).
        huge = work / "huge.docx"
        with open(huge, "wb") as file:
            file.truncate(3 << 30)
        code_b, err_b = windows(windows_tool, "parse", str(huge), out=work / "b.out")
        if (code_b, err_b.strip()) != (1, b"That file is larger than 25 MB."):
            failures.append(f"a 3 GiB file: exit {code_b} {err_b!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(", ".join(f"{count} {what} identical" for what, count in counts.items()))
    for failure in failures:
        print("DIFFERENT:", failure)
    print(f"{sum(counts.values())} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
