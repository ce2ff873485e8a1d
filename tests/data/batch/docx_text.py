#!/usr/bin/env python3
"""Prints the main text of a .docx as an independent reader sees it.

Used by the batch tests to check documents that our writer produced with a
reader that shares no code with ours: Python's zipfile and ElementTree.
One line per paragraph; w:t text, w:tab as a tab, w:br and w:cr as line feeds.
The text goes to standard output as UTF-8.
"""

import sys
import xml.etree.ElementTree as ET
import zipfile

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def run_text(run):
    out = []
    for child in run:
        if child.tag == W + "t":
            out.append(child.text or "")
        elif child.tag == W + "tab":
            out.append("\t")
        elif child.tag in (W + "br", W + "cr"):
            out.append("\n")
    return "".join(out)


def main(path):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        for required in ("[Content_Types].xml", "_rels/.rels", "word/document.xml"):
            if required not in names:
                sys.exit("missing part " + required)
        types = ET.fromstring(z.read("[Content_Types].xml"))
        overrides = {o.get("PartName"): o.get("ContentType") for o in types}
        if not overrides.get("/word/document.xml", "").endswith("wordprocessingml.document.main+xml"):
            sys.exit("the main part has no content type")
        rels = ET.fromstring(z.read("_rels/.rels"))
        if not any(r.get("Target").lstrip("/") == "word/document.xml" and r.get("Type").endswith("/officeDocument")
                   for r in rels):
            sys.exit("no relationship to the main part")
        root = ET.fromstring(z.read("word/document.xml"))
    text = "".join("".join(run_text(r) for r in p.iter(W + "r")) + "\n" for p in root.iter(W + "p"))
    sys.stdout.buffer.write(text.encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1])
