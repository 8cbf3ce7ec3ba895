#!/usr/bin/python3
"""LibreOffice, an independent reader, opens redlines written by kestrium-docx:
it must see our tracked changes and comments, and accepting or rejecting all
changes must give back the revised and the original texts.

    /usr/bin/python3 libreoffice_redline_check.py PATH/TO/kestrium-docx [CORPUS]

With CORPUS (a folder holding contracts/*.docx), edits are also written
into those files in place and checked the same way.

Only Debian's own python3 can import LibreOffice's uno module.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from libreoffice import Office, comments, count, paragraphs, without_trailing_empty

CASES = [
    {
        "name": "contract clauses",
        "original": [
            "The Supplier shall deliver the Goods within 30 days of the order.",
            "Fees are payable in advance.",
            "This clause stays as it is.",
            "This clause is removed.",
            "",
            "Governing law: England & Wales <courts>.",
        ],
        "revised": [
            "The Supplier shall deliver the Goods within forty-five (45) days of the order.",
            "Fees are payable  monthly in arrears.",
            "This clause stays as it is.",
            "",
            "",
            "Governing law: New York \"State\" courts.",
            "A new closing clause.",
        ],
        "comments": ["Longer period.", None, "Unchanged, but commented.", None, "dropped", "Check forum."],
    },
    {
        "name": "non-Latin text",
        "original": ["Le d\u00e9lai est de 30 jours.", "\u5951\u7d04\u306f\u6709\u52b9\u3067\u3042\u308b\u3002"],
        "revised": ["Le d\u00e9lai est de 60 jours ouvr\u00e9s.", "\u5951\u7d04\u306f\u7121\u52b9\u3067\u3042\u308b\u3002"],
        "comments": [None, None],
    },
]


def write_redline(tool, workdir, name, case, with_comments):
    spec = {
        "original": case["original"],
        "revised": case["revised"],
        "comments": case["comments"] if with_comments else [None] * len(case["original"]),
        "date": "2026-12-15T09:30:00Z",
    }
    spec_path = os.path.join(workdir, name + ".json")
    out_path = os.path.join(workdir, name + ".docx")
    with open(spec_path, "w", encoding="utf-8") as f:
        json.dump(spec, f)
    subprocess.run([tool, "redline", spec_path, "-o", out_path], check=True)
    return out_path


def expected_texts(texts, length):
    return [texts[i] if i < len(texts) else "" for i in range(length)]


def check_case(office, tool, workdir, index, case):
    problems = []
    length = max(len(case["original"]), len(case["revised"]))
    changed = sum(1 for i in range(length)
                  if expected_texts(case["original"], length)[i] != expected_texts(case["revised"], length)[i])

    # With comments: LibreOffice sees the tracked changes and the comments.
    path = write_redline(tool, workdir, "case%d-commented" % index, case, True)
    document = office.open(path)
    if document is None:
        return ["could not open the commented redline"]
    redlines = count(document.getRedlines())
    if redlines < changed:
        problems.append("saw %d tracked changes, expected at least %d" % (redlines, changed))
    wanted_comments = sum(1 for i, c in enumerate(case["comments"])
                          if c and c.strip() and (expected_texts(case["original"], length)[i]
                                                  or expected_texts(case["revised"], length)[i]))
    seen_comments = len(comments(document))
    if seen_comments != wanted_comments:
        problems.append("saw %d comments, expected %d" % (seen_comments, wanted_comments))
    document.close(True)

    # Without comment anchors (LibreOffice opens commented .docx files read
    # only for editing): accept all gives the revised text, reject all the
    # original.
    path = write_redline(tool, workdir, "case%d" % index, case, False)
    for command, texts, label in ((".uno:AcceptAllTrackedChanges", case["revised"], "accept all"),
                                  (".uno:RejectAllTrackedChanges", case["original"], "reject all")):
        document = office.open(path)
        office.run(document, command)
        # LibreOffice drops a document's last paragraph when rejecting makes
        # it empty (Word keeps it), so trailing empty paragraphs are not
        # compared.
        got = without_trailing_empty(paragraphs(document))
        want = without_trailing_empty(expected_texts(texts, length))
        if got != want:
            problems.append("%s gave %r, expected %r" % (label, got, want))
        document.close(True)
    return problems


def revision_tags(path):
    """Tracked changes as a reader counts them: a deletion that spans two
    runs is written as two neighbouring w:del elements, which LibreOffice
    (like Word) shows as one change."""
    with zipfile.ZipFile(path) as package:
        xml = package.read("word/document.xml").decode("utf-8")
    elements = len(re.findall(r"<w:(?:ins|del) ", xml))
    continued = len(re.findall(r"</w:del><w:del ", xml)) + len(re.findall(r"</w:ins><w:ins ", xml))
    return elements - continued


def check_in_place(office, tool, workdir, source):
    """Edits written into a user's own file: LibreOffice sees exactly the
    tracked changes we added on top of the document's own, and accepting
    them all gives the requested texts."""
    parsed = json.loads(subprocess.run([tool, "parse", source], check=True, capture_output=True).stdout)
    changed_ids = {c["id"] for c in parsed["changed"]}
    edits = []
    for paragraph in parsed["paragraphs"]:
        words = paragraph["text"].split(" ")
        if len(words) < 6 or paragraph["id"] in changed_ids or len(edits) == 3:
            continue
        words[2] = "Kestrium"
        edits.append({"id": paragraph["id"], "text": " ".join(words[:-1]), "comment": None})
    if not edits:
        return ["no paragraph to edit"]
    edits_path = os.path.join(workdir, "edits.json")
    with open(edits_path, "w", encoding="utf-8") as f:
        json.dump(edits, f)
    out_path = os.path.join(workdir, "inplace-" + os.path.basename(source))
    result = subprocess.run([tool, "inplace", source, edits_path, "--date", "2026-12-15T09:30:00Z", "-o", out_path])
    if result.returncode == 3:
        return []  # in_place_unsupported: the page falls back to a fresh redline
    if result.returncode != 0:
        return ["kestrium-docx inplace failed with %d" % result.returncode]
    problems = []
    original = office.open(source)
    before = count(original.getRedlines())
    original.close(True)
    document = office.open(out_path)
    after = count(document.getRedlines())
    added = revision_tags(out_path) - revision_tags(source)
    if after - before != added:
        problems.append("LibreOffice saw %d new tracked changes, we wrote %d" % (after - before, added))
    if not parsed["comments"]:
        office.run(document, ".uno:AcceptAllTrackedChanges")
        texts = paragraphs(document)
        for edit in edits:
            index = int(edit["id"][1:]) - 1
            # LibreOffice reads a tab as a tab character, our texts as a space.
            if index >= len(texts) or "".join(texts[index].split()) != "".join(edit["text"].split()):
                problems.append("%s reads %r after accepting, expected %r"
                                % (edit["id"], texts[index] if index < len(texts) else None, edit["text"]))
    document.close(True)
    return problems


def report(name, problems, tally):
    if problems:
        tally[1] += 1
        print("FAIL %s:" % name)
        for problem in problems:
            print("  " + problem)
    else:
        tally[0] += 1
        print("ok   %s" % name)


def main():
    tool = os.path.abspath(sys.argv[1])
    corpus = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    workdir = tempfile.mkdtemp(prefix="kestrium-lo-")
    office = Office(workdir)
    tally = [0, 0]
    try:
        for index, case in enumerate(CASES):
            report(case["name"], check_case(office, tool, workdir, index, case), tally)
        if corpus:
            sources = sorted(glob.glob(os.path.join(corpus, "contracts", "*.docx")))[:12]
            for source in sources:
                report("in place: " + os.path.basename(source), check_in_place(office, tool, workdir, source), tally)
    finally:
        office.close()
        shutil.rmtree(workdir, ignore_errors=True)
    print("%d passed, %d failed" % (tally[0], tally[1]))
    return 1 if tally[1] else 0


if __name__ == "__main__":
    sys.exit(main())
