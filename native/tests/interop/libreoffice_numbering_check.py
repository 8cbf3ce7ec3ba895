#!/usr/bin/python3
"""LibreOffice, an independent reader, shows the list labels of Word files
(as its text export does: "1.", "1.1", "(a)"); kestrium-docx parse must give
each paragraph the same `number`.

    /usr/bin/python3 libreoffice_numbering_check.py PATH/TO/kestrium-docx [CORPUS]

It builds one small package per case of ../docx/fixtures/numbering.json
(each a feature of Word's numbering), checks the labels the case expects,
and compares them with LibreOffice's after accepting every tracked change.
With CORPUS (a folder holding contracts/*.docx) it compares the numbered
paragraphs of those contracts the same way.

Only Debian's own python3 can import LibreOffice's uno module.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

from libreoffice import Office

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "docx", "fixtures", "numbering.json")

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
CONTENT_TYPES = (HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 'wordprocessingml.document.main+xml"/>'
                 '<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 'wordprocessingml.numbering+xml"/>'
                 '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 'wordprocessingml.styles+xml"/></Types>')
RELS = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="word/document.xml"/></Relationships>')
DOCUMENT_RELS = (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                 'numbering" Target="numbering.xml"/>'
                 '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                 'styles" Target="styles.xml"/></Relationships>')

# LibreOffice's numbering types that show a symbol or nothing, not a number.
NOT_A_NUMBER = {5, 6, 8}  # com.sun.star.style.NumberingType NUMBER_NONE, CHAR_SPECIAL, BITMAP


def write_fixture(path, case):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", RELS)
        z.writestr("word/_rels/document.xml.rels", DOCUMENT_RELS)
        z.writestr("word/document.xml", HEAD + "<w:document %s><w:body>%s</w:body></w:document>" % (W, case["body"]))
        z.writestr("word/numbering.xml", HEAD + "<w:numbering %s>%s</w:numbering>" % (W, case["numbering"]))
        z.writestr("word/styles.xml", HEAD + "<w:styles %s>%s</w:styles>" % (W, case["styles"]))


def ours(tool, path):
    parsed = json.loads(subprocess.run([tool, "parse", path], check=True, capture_output=True).stdout)
    return parsed["paragraphs"]


def label_of(paragraph):
    """The label LibreOffice shows before a paragraph, or None."""
    try:
        label = paragraph.getPropertyValue("ListLabelString")
    except Exception:
        return None
    if not label:
        return None
    try:
        rules = paragraph.getPropertyValue("NumberingRules")
        level = paragraph.getPropertyValue("NumberingLevel")
        if rules is not None and level >= 0:
            kind = {p.Name: p.Value for p in rules.getByIndex(level)}.get("NumberingType")
            if kind in NOT_A_NUMBER:
                return None
    except Exception:
        pass
    return label


def walk(text, out):
    """Paragraphs in document order, into table cells row by row."""
    enumeration = text.createEnumeration()
    while enumeration.hasMoreElements():
        element = enumeration.nextElement()
        if element.supportsService("com.sun.star.text.Paragraph"):
            out.append((label_of(element), element.getString()))
        elif element.supportsService("com.sun.star.text.TextTable"):
            for name in sorted(element.getCellNames(), key=cell_order):
                walk(element.getCellByName(name).getText(), out)
    return out


def cell_order(name):
    letters = "".join(c for c in name if c.isalpha())
    digits = "".join(c for c in name if c.isdigit())
    column = 0
    for c in letters:
        column = column * 52 + (ord(c) - ord("A") if c.isupper() else 26 + ord(c) - ord("a"))
    return (int(digits or 0), column)


def libreoffice_labels(office, path):
    document = office.open(path)
    if document is None:
        raise RuntimeError("LibreOffice could not open " + path)
    try:
        office.run(document, ".uno:AcceptAllTrackedChanges")
        return walk(document.getText(), [])
    finally:
        document.close(True)


def numbered(pairs):
    """The labels of the numbered paragraphs, in order. Texts are left out:
    LibreOffice shows a broken cross-reference as "Error: Reference source
    not found" where the field's stored result is ours."""
    return [label for label, _ in pairs if label]


def main(arguments):
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    tool = os.path.abspath(arguments[0])
    corpus = arguments[1] if len(arguments) > 1 else None
    with open(FIXTURES, encoding="utf-8") as f:
        cases = json.load(f)
    problems = []
    workdir = tempfile.mkdtemp(prefix="kestrium-numbering-")
    office = Office(workdir)
    try:
        for index, case in enumerate(cases):
            path = os.path.join(workdir, "case%02d.docx" % index)
            write_fixture(path, case)
            paragraphs = ours(tool, path)
            got = [p["number"] for p in paragraphs]
            if got != case["expected"]:
                problems.append("%s: labels %r, expected %r" % (case["name"], got, case["expected"]))
            theirs = numbered(libreoffice_labels(office, path))
            mine = numbered([(p["number"], p["text"]) for p in paragraphs])
            # Where LibreOffice is known to depart from Word, the case says
            # what LibreOffice shows and why, and that is what is checked.
            if "libreoffice_shows" in case:
                if theirs != case["libreoffice_shows"]:
                    problems.append("%s: LibreOffice now shows %r (%s)" % (
                        case["name"], theirs, case["libreoffice_differs_because"]))
            elif mine != theirs:
                problems.append("%s: LibreOffice shows %r, we give %r" % (case["name"], theirs, mine))
            print("case %s: %d labels" % (case["name"], len(mine)), file=sys.stderr)
        files = sorted(glob.glob(os.path.join(corpus, "contracts", "*.docx"))) if corpus else []
        labelled = 0
        for path in files:
            theirs = numbered(libreoffice_labels(office, os.path.abspath(path)))
            mine = numbered([(p["number"], p["text"]) for p in ours(tool, path)])
            labelled += len(mine)
            if mine != theirs:
                first = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b), min(len(mine), len(theirs)))
                problems.append("%s: %d labels against LibreOffice's %d; first difference at %d: ours %r, theirs %r" % (
                    os.path.basename(path), len(mine), len(theirs), first, mine[first:first + 2],
                    theirs[first:first + 2]))
        if files:
            print("corpus: %d contracts, %d numbered paragraphs" % (len(files), labelled), file=sys.stderr)
            if labelled == 0:
                problems.append("no numbered paragraph in the corpus: the check compared nothing")
    finally:
        office.close()
        shutil.rmtree(workdir, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    if not problems:
        print("LibreOffice shows the labels we give: %d cases%s" % (len(cases), ", and the corpus" if corpus else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
