#!/usr/bin/env python3
"""Writes the .docx fixtures of the batch tests.

The documents are written here, with Python's zipfile, the way Word lays
them out (several parts, relationships, styles, headers, footnotes), so the
reader is tested on documents that our own writer did not produce. Each
document comes with <name>.expected.txt: the text the reader must give, built
from the same table of paragraphs as the XML.

Run from anywhere: python3 make_docx_fixtures.py
"""

import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main"
NS = (
    'xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas" '
    'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
    'xmlns:o="urn:schemas-microsoft-com:office:office" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:v="urn:schemas-microsoft-com:vml" '
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:w="' + W + '" '
    'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" '
    'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
    'mc:Ignorable="w14"'
)

XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'

CONTENT_TYPES = XML_DECL + (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/styles.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
    '<Override PartName="/word/footnotes.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>'
    '<Override PartName="/word/header1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>'
    '<Override PartName="/docProps/core.xml" '
    'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
    '</Types>'
)

PACKAGE_RELS = XML_DECL + (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" '
    'Target="docProps/core.xml"/>'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="word/document.xml"/>'
    '</Relationships>'
)

DOCUMENT_RELS = XML_DECL + (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
    'Target="styles.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" '
    'Target="footnotes.xml"/>'
    '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" '
    'Target="header1.xml"/>'
    '<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" '
    'Target="https://example.com/" TargetMode="External"/>'
    '</Relationships>'
)

STYLES = XML_DECL + (
    '<w:styles xmlns:w="' + W + '">'
    '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:eastAsia="SimSun"/><w:lang w:eastAsia="zh-CN"/>'
    '</w:rPr></w:rPrDefault></w:docDefaults>'
    '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
    '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>'
    '</w:styles>'
)

FOOTNOTES = XML_DECL + (
    '<w:footnotes xmlns:w="' + W + '">'
    '<w:footnote w:id="1"><w:p><w:r><w:t>脚注内容不在正文里</w:t></w:r></w:p></w:footnote>'
    '</w:footnotes>'
)

HEADER = XML_DECL + (
    '<w:hdr xmlns:w="' + W + '"><w:p><w:r><w:t>页眉文字不在正文里</w:t></w:r></w:p></w:hdr>'
)

CORE = XML_DECL + (
    '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
    'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>标题属性不在正文里</dc:title></cp:coreProperties>'
)

SECT_PR = (
    '<w:sectPr><w:headerReference w:type="default" r:id="rId3"/>'
    '<w:pgSz w:w="11906" w:h="16838"/>'
    '<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/>'
    '<w:tabs><w:tab w:val="left" w:pos="420"/></w:tabs>'
    '</w:sectPr>'
)

TEXT_BOX = (
    '<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor><a:graphic><a:graphicData>'
    '<wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>文本框不在正文里</w:t></w:r></w:p></w:txbxContent>'
    '</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>'
    '<mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>文本框不在正文里</w:t></w:r></w:p>'
    '</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>'
)


def p(inner, ppr=""):
    return "<w:p>" + ppr + inner + "</w:p>"


def r(inner, rpr=""):
    return "<w:r>" + rpr + inner + "</w:r>"


def t(text, preserve=False):
    space = ' xml:space="preserve"' if preserve else ""
    return "<w:t" + space + ">" + text + "</w:t>"


# Each block: the body XML and the lines it must give (one per paragraph).
WORD_LIKE = [
    (p(r(t("标题：春天的故事")), '<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>'),
     ["标题：春天的故事"]),
    # Runs split by formatting and proofing marks; blanks kept where preserved.
    (p(r(t("Hello ", True)) + '<w:proofErr w:type="spellStart"/>' + r(t("wrold"), "<w:rPr><w:b/></w:rPr>")
       + '<w:proofErr w:type="spellEnd"/><w:bookmarkStart w:id="0" w:name="mark"/>'
       + r(t("  end  ", True)) + '<w:bookmarkEnd w:id="0"/>'),
     ["Hello wrold  end  "]),
    # A tab stop in the paragraph's properties is not a character; a tab in a run is.
    (p(r(t("名称")) + r("<w:tab/>" + t("数值")),
       '<w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>'),
     ["名称\t数值"]),
    # Line breaks, a carriage return element and a page break.
    (p(r(t("第一行") + "<w:br/>" + t("第二行") + "<w:cr/>" + t("第三行")) + r('<w:br w:type="page"/>')),
     ["第一行\n第二行\n第三行\n"]),
    (p(r(t("请访问 ", True)) + '<w:hyperlink r:id="rId5" w:history="1">'
       + r(t("我们的网站"), '<w:rPr><w:rStyle w:val="Hyperlink"/></w:rPr>') + "</w:hyperlink>" + r(t("。"))),
     ["请访问 我们的网站。"]),
    # A complex field: the instruction is hidden, the result is shown.
    (p(r(t("日期：")) + r('<w:fldChar w:fldCharType="begin"/>')
       + r('<w:instrText xml:space="preserve"> DATE \\@ "yyyy-MM-dd" </w:instrText>')
       + r('<w:fldChar w:fldCharType="separate"/>') + r(t("2024-03-01")) + r('<w:fldChar w:fldCharType="end"/>')),
     ["日期：2024-03-01"]),
    (p(r(t("作者：")) + '<w:fldSimple w:instr=" AUTHOR \\* MERGEFORMAT ">' + r(t("张三")) + "</w:fldSimple>"),
     ["作者：张三"]),
    # Tracked changes: deleted and moved-away text is gone, inserted and moved-to text is there.
    (p(r(t("原文")) + '<w:del w:id="1" w:author="A" w:date="2024-01-01T00:00:00Z">' + r("<w:delText>删除的字</w:delText>")
       + "</w:del>" + '<w:ins w:id="2" w:author="A" w:date="2024-01-01T00:00:00Z">' + r(t("插入的字")) + "</w:ins>"),
     ["原文插入的字"]),
    (p('<w:moveFromRangeStart w:id="3" w:author="A" w:name="move1"/><w:moveFrom w:id="4" w:author="A">'
       + r(t("移走的字")) + '</w:moveFrom><w:moveFromRangeEnd w:id="3"/>' + r(t("开头"))
       + '<w:moveTo w:id="5" w:author="A">' + r(t("移来的字")) + "</w:moveTo>"),
     ["开头移来的字"]),
    (p(r(t("我在")) + '<w:smartTag w:uri="urn:schemas-microsoft-com:office:smarttags" w:element="place">'
       + r(t("北京")) + "</w:smartTag>" + r(t("工作"))),
     ["我在北京工作"]),
    (p("", '<w:pPr><w:rPr><w:b/></w:rPr></w:pPr>'),
     [""]),
    # A table: every cell's paragraphs in row order; an empty cell still has its paragraph.
    ('<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="4000"/>'
     '<w:gridCol w:w="4000"/></w:tblGrid>'
     '<w:tr><w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr>' + p(r(t("甲"))) + '</w:tc>'
     '<w:tc>' + p(r(t("乙"))) + '</w:tc></w:tr>'
     '<w:tr><w:tc>' + p(r(t("丙"))) + p(r(t("丁"))) + '</w:tc><w:tc>' + p("") + '</w:tc></w:tr></w:tbl>',
     ["甲", "乙", "丙", "丁", ""]),
    # A text box anchored in a paragraph: its own paragraphs are not main text.
    (p(r(t("正文")) + TEXT_BOX + r(t("继续"))),
     ["正文继续"]),
    (p(r(t("脚注在此")) + r('<w:footnoteReference w:id="1"/>', '<w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr>')),
     ["脚注在此"]),
    ('<w:sdt><w:sdtPr><w:alias w:val="控件"/><w:id w:val="7"/></w:sdtPr><w:sdtContent>'
     + p(r(t("控件内容"))) + "</w:sdtContent></w:sdt>",
     ["控件内容"]),
    (p(r(t("A &amp; B &lt;tag&gt; \U0001F600 “引号”")) + r(t("e") + "<w:noBreakHyphen/>" + t("mail") + "<w:softHyphen/>")),
     ["A & B <tag> \U0001F600 “引号”e\u2011mail"]),
    (p(r('<w:t xml:space="preserve">  前后有空格  </w:t>')),
     ["  前后有空格  "]),
]

# The same vocabulary bound to the default namespace instead of "w:", with
# an ignorable extension element named like a text element.
OTHER_PREFIX_DOCUMENT = XML_DECL + (
    '<document xmlns="' + W + '" xmlns:x="urn:example:extension" '
    'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x">'
    '<body><p><r><t>默认命名空间</t><x:t>扩展元素不算</x:t></r></p>'
    '<p><r><t>第二段</t><tab/><t>有制表符</t></r></p>'
    '<sectPr/></body></document>'
)
OTHER_PREFIX_LINES = ["默认命名空间", "第二段\t有制表符"]

STRICT_DOCUMENT = XML_DECL + (
    '<w:document xmlns:w="' + W_STRICT + '"><w:body>'
    '<w:p><w:r><w:t>严格格式</w:t></w:r></w:p><w:p><w:r><w:t>第二段</w:t></w:r></w:p>'
    '</w:body></w:document>'
)
STRICT_LINES = ["严格格式", "第二段"]


def write_zip(name, parts):
    path = os.path.join(HERE, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts:
            # A fixed timestamp keeps the files identical from run to run.
            info = zipfile.ZipInfo(part, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    return path


def write_docx(name, document_xml, extra_parts=()):
    return write_zip(name, [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS),
                            ("word/document.xml", document_xml)] + list(extra_parts))


def write_expected(name, lines):
    with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="") as f:
        f.write("".join(line + "\n" for line in lines))


def patch_headers(path, local_offset, central_offset, fmt, value):
    """Overwrites one field of every local and central header of the archive."""
    data = bytearray(open(path, "rb").read())
    # End of central directory: entry count at +10, directory offset at +16.
    end = data.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", data, end + 10)
    central, = struct.unpack_from("<I", data, end + 16)
    for _ in range(count):
        assert data[central:central + 4] == b"PK\x01\x02"
        local, = struct.unpack_from("<I", data, central + 42)
        assert data[local:local + 4] == b"PK\x03\x04"
        for at in (local + local_offset, central + central_offset):
            struct.pack_into(fmt, data, at, value(struct.unpack_from(fmt, data, at)[0]))
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, central + 28)
        central += 46 + name_len + extra_len + comment_len
    with open(path, "wb") as f:
        f.write(bytes(data))


def main():
    body = "".join(xml for xml, _ in WORD_LIKE)
    document = XML_DECL + '<w:document ' + NS + '><w:body>' + body + SECT_PR + '</w:body></w:document>'
    write_docx("word_like.docx", document, [
        ("word/_rels/document.xml.rels", DOCUMENT_RELS),
        ("word/styles.xml", STYLES),
        ("word/footnotes.xml", FOOTNOTES),
        ("word/header1.xml", HEADER),
        ("docProps/core.xml", CORE),
    ])
    write_expected("word_like.expected.txt", [line for _, lines in WORD_LIKE for line in lines])

    write_docx("other_prefix.docx", OTHER_PREFIX_DOCUMENT)
    write_expected("other_prefix.expected.txt", OTHER_PREFIX_LINES)

    write_docx("strict.docx", STRICT_DOCUMENT)
    write_expected("strict.expected.txt", STRICT_LINES)

    # Broken documents.
    write_zip("no_main_part.docx", [("[Content_Types].xml", CONTENT_TYPES), ("word/styles.xml", STYLES)])

    write_docx("malformed.docx", XML_DECL + '<w:document xmlns:w="' + W + '"><w:body><w:p><w:r><w:t>没有结束')

    write_docx("not_word.docx", XML_DECL + '<html><body><p>网页</p></body></html>')

    # General-purpose flag bit 0: the entries claim to be encrypted.
    encrypted = write_docx("encrypted.docx", STRICT_DOCUMENT)
    patch_headers(encrypted, 6, 8, "<H", lambda flags: flags | 1)

    # 65 MiB of blanks inside the main part: a few dozen KiB packed.
    bomb_body = XML_DECL + '<w:document xmlns:w="' + W + '"><w:body><w:p><w:r><w:t>' + " " * (65 * 1024 * 1024) \
        + "</w:t></w:r></w:p></w:body></w:document>"
    write_docx("bomb_declared.docx", bomb_body)
    # The same, but its headers claim a tiny unpacked size.
    lying = write_docx("bomb_lying.docx", bomb_body)
    patch_headers(lying, 22, 24, "<I", lambda size: 1000 if size > 1000 else size)


if __name__ == "__main__":
    main()
