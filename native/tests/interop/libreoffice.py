#!/usr/bin/python3
"""LibreOffice, headless over UNO, as an independent reader of Word files.

As a module: Office (start, open, run a command, close) and readers of an
open document. As a program, it reads each Word file it is given and prints
what LibreOffice sees in it, as JSON:

    /usr/bin/python3 libreoffice.py FILE.docx [FILE.docx...]   one object, by path
    /usr/bin/python3 libreoffice.py --serve                    one path a line on
                                                               stdin, one JSON
                                                               line back for each

For each file: "redlines" (the tracked changes, each with its type and
author), "comments" (author and text), "accepted" and "rejected" (the
paragraph texts after accepting or rejecting every change; trailing empty
paragraphs left out), or "error". --serve keeps one LibreOffice running
between files, so a caller pays its start once.

Only Debian's own python3 can import LibreOffice's uno module.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Office:
    def __init__(self, workdir):
        self.pipe = "kestrium_check_%d" % os.getpid()
        profile = uno.systemPathToFileUrl(os.path.join(workdir, "profile"))
        self.process = subprocess.Popen(
            ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
             "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;" % self.pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.time() + 90
        while True:
            try:
                self.context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except Exception:
                if time.time() > deadline or self.process.poll() is not None:
                    raise RuntimeError("LibreOffice did not start")
                time.sleep(0.5)
        self.smgr = self.context.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext("com.sun.star.frame.Desktop", self.context)
        self.dispatcher = self.smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", self.context)

    def open(self, path):
        url = uno.systemPathToFileUrl(path)
        return self.desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))

    def run(self, document, command):
        frame = document.getCurrentController().getFrame()
        self.dispatcher.executeDispatch(frame, command, "", 0, ())

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def paragraphs(document):
    texts = []
    enumeration = document.getText().createEnumeration()
    while enumeration.hasMoreElements():
        element = enumeration.nextElement()
        if element.supportsService("com.sun.star.text.Paragraph"):
            texts.append(element.getString())
    return texts


def iter_enumeration(enumerable):
    enumeration = enumerable.createEnumeration()
    while enumeration.hasMoreElements():
        yield enumeration.nextElement()


def count(enumerable):
    return sum(1 for _ in iter_enumeration(enumerable))


def comments(document):
    return [field for field in iter_enumeration(document.getTextFields())
            if field.supportsService("com.sun.star.text.TextField.Annotation")]


def without_trailing_empty(texts):
    while texts and texts[-1] == "":
        texts = texts[:-1]
    return texts


def summary(office, path):
    """What a reader sees in a Word file, its changes accepted and rejected."""
    document = office.open(path)
    if document is None:
        return {"error": "LibreOffice could not open " + path}
    try:
        seen = {
            "redlines": [{"type": r.getPropertyValue("RedlineType"), "author": r.getPropertyValue("RedlineAuthor")}
                         for r in iter_enumeration(document.getRedlines())],
            "comments": [{"author": c.getPropertyValue("Author"), "text": c.getPropertyValue("Content")}
                         for c in comments(document)],
        }
    finally:
        document.close(True)
    for command, key in ((".uno:AcceptAllTrackedChanges", "accepted"), (".uno:RejectAllTrackedChanges", "rejected")):
        document = office.open(path)
        try:
            office.run(document, command)
            seen[key] = without_trailing_empty(paragraphs(document))
        finally:
            document.close(True)
    return seen


def safe_summary(office, path):
    try:
        return summary(office, path)
    except Exception as error:  # the caller reports it against the file
        return {"error": "%s: %s" % (type(error).__name__, error)}


def main(arguments):
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    workdir = tempfile.mkdtemp(prefix="kestrium-lo-")
    office = Office(workdir)
    try:
        if arguments == ["--serve"]:
            print(json.dumps({"ready": True}), flush=True)
            for line in sys.stdin:
                path = line.rstrip("\n")
                if path:
                    print(json.dumps(safe_summary(office, os.path.abspath(path))), flush=True)
        else:
            print(json.dumps({path: safe_summary(office, os.path.abspath(path)) for path in arguments}))
    finally:
        office.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
