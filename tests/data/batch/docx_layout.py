#!/usr/bin/env python3
"""Makes a formatted .docx, or describes one, for the batch tests.

  docx_layout.py make OUT.docx   writes a document with a heading (Heading1), a
                                 bold lead-in run, a numbered list, a 2x3 table,
                                 a picture, a text box, a line break, a tab and
                                 a header.
  docx_layout.py describe DOCX   prints, as JSON, what a reader that shares no
                                 code with ours (zipfile, ElementTree) sees: each
                                 body paragraph's style, numbering, first run's
                                 boldness, pictures and text; the tables' shape;
                                 the text boxes; the section properties; a hash
                                 of every part but word/document.xml, and how
                                 each part is stored in the archive.
"""

import hashlib
import json
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile
import zlib

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
W = "{" + W_NS + "}"

NAMESPACES = (
    'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
    'xmlns:v="urn:schemas-microsoft-com:vml"'
)

PICTURE = (
    '<w:drawing><wp:inline><wp:extent cx="95250" cy="95250"/><wp:docPr id="1" name="图片 1"/>'
    '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
    '<pic:pic><pic:nvPicPr><pic:cNvPr id="0" name="image1.png"/><pic:cNvPicPr/></pic:nvPicPr>'
    '<pic:blipFill><a:blip r:embed="rId10"/></pic:blipFill><pic:spPr/></pic:pic>'
    "</a:graphicData></a:graphic></wp:inline></w:drawing>"
)


def paragraph(text, props="", run_props=""):
    return "<w:p>%s<w:r>%s<w:t>%s</w:t></w:r></w:p>" % (props, run_props, text)


def numbered(text):
    return paragraph(text, '<w:pPr><w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/>'
                           '<w:numId w:val="1"/></w:numPr></w:pPr>')


def table():
    rows = []
    for row in ("甲", "乙"):
        cells = "".join("<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>%s</w:tc>"
                        % paragraph(row + column) for column in ("一", "二", "三"))
        rows.append("<w:tr>" + cells + "</w:tr>")
    return "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr>" + "".join(rows) + "</w:tbl>"


def document():
    body = "".join([
        paragraph("第一章 春天", '<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>'),
        '<w:p><w:pPr><w:jc w:val="both"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">导语：'
        '</w:t></w:r><w:r><w:t>春天来了，花都开了。</w:t></w:r></w:p>',
        numbered("第一项内容"),
        numbered("第二项内容"),
        "<w:p/>",
        table(),
        "<w:p><w:r>" + PICTURE + "</w:r></w:p>",
        '<w:p><w:r><w:t>正文旁边</w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent>'
        "<w:p><w:r><w:t>文本框里的字</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>",
        '<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>第一行</w:t><w:br/><w:t>第二行</w:t></w:r></w:p>',
        "<w:p><w:r><w:t>名称</w:t><w:tab/><w:t>数值</w:t></w:r></w:p>",
        '<w:sectPr><w:headerReference w:type="default" r:id="rId11"/><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>',
    ])
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<w:document %s><w:body>%s</w:body>'
            "</w:document>" % (NAMESPACES, body))


def png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) + chunk(b"IEND", b""))


def make(path):
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="png" ContentType="image/png"/>'
            '<Override PartName="/word/document.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
            '<Override PartName="/word/header1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>'
            '<Override PartName="/word/styles.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
            '<Override PartName="/word/numbering.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
            "</Types>",
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="word/document.xml"/>'
            "</Relationships>",
        "word/document.xml": document(),
        "word/_rels/document.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="' + rel + 'styles" Target="styles.xml"/>'
            '<Relationship Id="rId2" Type="' + rel + 'numbering" Target="numbering.xml"/>'
            '<Relationship Id="rId10" Type="' + rel + 'image" Target="media/image1.png"/>'
            '<Relationship Id="rId11" Type="' + rel + 'header" Target="header1.xml"/>'
            "</Relationships>",
        "word/styles.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<w:styles xmlns:w="' + W_NS + '">'
            '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>'
            '<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/></w:style>'
            "</w:styles>",
        "word/numbering.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<w:numbering xmlns:w="' + W_NS + '"><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0">'
            '<w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>'
            '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>',
        "word/header1.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<w:hdr xmlns:w="' + W_NS + '"><w:p><w:r><w:t>页眉文字</w:t></w:r></w:p></w:hdr>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode("utf-8"))
        z.writestr(zipfile.ZipInfo("word/media/image1.png"), png(), zipfile.ZIP_STORED)


def body_paragraphs(element, found):
    """The paragraphs in document order, text boxes' own left out."""
    for child in element:
        if child.tag == W + "txbxContent":
            continue
        if child.tag == W + "p":
            found.append(child)
        body_paragraphs(child, found)
    return found


def text_of(p):
    out = []

    def walk(element):
        for child in element:
            if child.tag == W + "txbxContent":
                continue
            if child.tag == W + "t":
                out.append(child.text or "")
            elif child.tag == W + "tab":
                out.append("\t")
            elif child.tag in (W + "br", W + "cr"):
                out.append("\n")
            walk(child)
    walk(p)
    return "".join(out)


def describe(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("word/document.xml"))
        parts = {i.filename: hashlib.sha256(z.read(i.filename)).hexdigest()
                 for i in z.infolist() if i.filename != "word/document.xml"}
        # How each part is stored, in order: a copied entry keeps its
        # compression, its compressed size and its time.
        stored = [[i.filename] + ([i.compress_type, i.compress_size, i.CRC, list(i.date_time)]
                                  if i.filename != "word/document.xml" else [])
                  for i in z.infolist()]
    body = root.find(W + "body")
    paragraphs = []
    for p in body_paragraphs(body, []):
        style = p.find(W + "pPr/" + W + "pStyle")
        num = p.find(W + "pPr/" + W + "numPr")
        runs = [r for r in p.findall(W + "r") if r.find(W + "t") is not None]
        paragraphs.append({
            "style": style.get(W + "val") if style is not None else None,
            "numbering": [num.find(W + "numId").get(W + "val"), num.find(W + "ilvl").get(W + "val")]
            if num is not None else None,
            "properties": ET.tostring(p.find(W + "pPr")).decode() if p.find(W + "pPr") is not None else "",
            "firstRunBold": bool(runs) and runs[0].find(W + "rPr/" + W + "b") is not None,
            "firstRunItalic": bool(runs) and runs[0].find(W + "rPr/" + W + "i") is not None,
            "pictures": len(list(p.iter(W + "drawing"))),
            "text": text_of(p),
        })
    tables = [[len(row.findall(W + "tc")) for row in t.findall(W + "tr")] for t in body.iter(W + "tbl")]
    boxes = ["".join(t.text or "" for t in box.iter(W + "t")) for box in root.iter(W + "txbxContent")]
    section = body.find(W + "sectPr")
    json.dump({"paragraphs": paragraphs, "tables": tables, "textBoxes": boxes,
               "section": ET.tostring(section).decode() if section is not None else "",
               "parts": parts, "stored": stored}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "describe":
        describe(sys.argv[2])
    else:
        sys.exit(__doc__)
