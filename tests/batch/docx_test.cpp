#include "norvex/Errors.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/Docx.h"
#include "norvex/batch/DocxInPlace.h"
#include "norvex/test/TestConfig.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <utility>
#include <vector>

namespace norvex::batch {
namespace {

QString fixture(const char *name)
{
    return QString::fromUtf8(test::testDataDir) + QStringLiteral("/batch/") + QString::fromUtf8(name);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A zip archive made with libzip, for cases the committed fixtures do not cover.
QByteArray makeZip(const std::vector<std::pair<const char *, QByteArray>> &parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto &[name, bytes] : parts)
        zip_file_add(archive, name,
                     zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0), 0);
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray out(static_cast<int>(stat.size), Qt::Uninitialized);
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

QByteArray wordXml(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>";
}

TEST(DocxReader, ReadsDocumentsOtherToolsWrote)
{
    const std::pair<const char *, const char *> cases[] = {
        {"word_like.docx", "word_like.expected.txt"},
        {"other_prefix.docx", "other_prefix.expected.txt"},
        {"strict.docx", "strict.expected.txt"},
    };
    for (const auto &[document, expected] : cases) {
        const QString want = QString::fromUtf8(readBytes(fixture(expected)));
        EXPECT_EQ(docx::readText(fixture(document)), want) << document;
        EXPECT_EQ(readArticle(fixture(document), ArticleKind::docx), want) << document;
    }
}

TEST(DocxReader, ParagraphRulesOnSmallBodies)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"", QString()},
        {"<w:p/>", QStringLiteral("\n")},
        {"<w:p/><w:p/>", QStringLiteral("\n\n")},
        {"<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r></w:p>", QStringLiteral("ab\n")},
        {"<w:p><w:r><w:t>a</w:t><w:br/></w:r></w:p>", QStringLiteral("a\n\n")},
        // Text a paragraph's properties hold is not content.
        {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"1\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r></w:p>",
         QStringLiteral("x\n")},
        {"<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>3</w:t></w:r></w:p>", QStringLiteral("3\n")},
        {"<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:t>kept</w:t></w:r></w:p>",
         QStringLiteral("kept\n")},
        {"<w:p><w:r><w:t>&#x4E2D;&amp;&#13;</w:t></w:r></w:p>", QStringLiteral("中&\r\n")},
        // Ruby: the base text counts, the guide above it does not.
        {"<w:p><w:r><w:ruby><w:rt><w:r><w:t>zh\xc5\x8dng</w:t></w:r></w:rt>"
         "<w:rubyBase><w:r><w:t>\xe4\xb8\xad</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p>",
         QStringLiteral("中\n")},
    };
    for (const auto &[body, text] : cases)
        EXPECT_EQ(docx::textFromBytes(makeZip({{"word/document.xml", wordXml(body)}})), text) << body.constData();
}

struct BrokenCase {
    const char *fixture;
    const char *reason; // a fragment of the message
};

TEST(DocxReader, RefusesFilesThatAreNotReadableDocuments)
{
    const BrokenCase cases[] = {
        {"not_word.docx", "not a WordprocessingML document"},
        {"no_main_part.docx", "has no word/document.xml"},
        {"malformed.docx", "not well-formed"},
        {"encrypted.docx", "encrypted"},
        {"bomb_declared.docx", "unpacks to more than"},
        {"bomb_lying.docx", "unpacks to more than"},
    };
    for (const BrokenCase &c : cases) {
        try {
            docx::readText(fixture(c.fixture));
            ADD_FAILURE() << c.fixture << " was read";
        } catch (const FileError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << error.what();
        }
    }
}

TEST(DocxReader, RefusesFilesThatAreNoZipAtAll)
{
    QTemporaryDir dir;
    // Word's lock file beside an open document: a length byte, the user's
    // name in UTF-16, padding; well under a kilobyte.
    QByteArray lock(162, '\0');
    lock[0] = 5;
    const QByteArray user = QByteArray("u\0s\0e\0r\0s\0", 10);
    lock.replace(1, user.size(), user);

    const std::pair<const char *, QByteArray> cases[] = {
        {"~$article.docx", lock},
        {"empty.docx", QByteArray()},
        {"text.docx", QByteArray("这不是文档")},
        {"cut.docx", readBytes(fixture("word_like.docx")).left(600)},
    };
    for (const auto &[name, bytes] : cases) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        writeBytes(path, bytes);
        EXPECT_THROW(docx::readText(path), FileError) << name;
        EXPECT_THROW(docx::textFromBytes(bytes), FileError) << name;
    }
}

TEST(DocxReader, SizeCapCountsBothDeclaredAndUnpackedBytes)
{
    const QByteArray xml = wordXml("<w:p><w:r><w:t>" + QByteArray(5000, 'a') + "</w:t></w:r></w:p>");
    const QByteArray archive = makeZip({{"word/document.xml", xml}});
    EXPECT_EQ(docx::textFromBytes(archive, xml.size()).size(), 5001);
    EXPECT_THROW(docx::textFromBytes(archive, xml.size() - 1), FileError);

    // With a lying declared size, only counting while unpacking catches it.
    const QByteArray lying = readBytes(fixture("bomb_lying.docx"));
    EXPECT_THROW(docx::textFromBytes(lying, 4096), FileError);
}

// Nesting and attributes cost the XML reader memory and time out of all
// proportion to a few kilobytes of archive; both are capped, also inside
// elements that are skipped unread (deleted text, compatibility blocks).
TEST(DocxReader, CapsNestingAndAttributeWorkAndRefusesADocumentType)
{
    const auto nested = [](int levels, const QByteArray &outer = {}, const QByteArray &outerEnd = {}) {
        QByteArray open;
        QByteArray close;
        for (int i = 0; i < levels; ++i) {
            open += "<w:sdt>";
            close += "</w:sdt>";
        }
        return wordXml(outer + "<w:p>" + open + "<w:r><w:t>deep</w:t></w:r>" + close + "</w:p>" + outerEnd);
    };
    const auto attributes = [](int count) {
        QByteArray tag = "<w:p";
        for (int i = 0; i < count; ++i)
            tag += " w:a" + QByteArray::number(i) + "=\"1\"";
        return wordXml(tag + "><w:r><w:t>x</w:t></w:r></w:p>");
    };
    // Root, body, paragraph, run and text take five levels of their own.
    const int room = docx::kMaxElementDepth - 5;
    EXPECT_EQ(docx::textFromDocumentXml(nested(room)), QStringLiteral("deep\n"));
    EXPECT_EQ(docx::textFromDocumentXml(attributes(60)), QStringLiteral("x\n"));
    // The same in UTF-16, which the packaging rules allow besides UTF-8.
    const auto utf16 = [](const QByteArray &xml) {
        const QString text = QString::fromUtf8(xml).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
        return QByteArray("\xff\xfe", 2) +
               QByteArray(reinterpret_cast<const char *>(text.utf16()), static_cast<int>(text.size() * 2));
    };
    EXPECT_EQ(docx::textFromDocumentXml(utf16(attributes(60))), QStringLiteral("x\n"));

    const struct {
        const char *what;
        QByteArray xml;
        const char *reason;
    } refused[] = {
        {"one level too deep", nested(room + 1), "deep"},
        {"a million levels", nested(1000 * 1000), "deep"},
        {"deep inside deleted text", nested(room + 1, "<w:del>", "</w:del>"), "deep"},
        {"deep inside a compatibility block",
         nested(room + 1,
                "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                "<mc:Choice Requires=\"w14\">",
                "</mc:Choice></mc:AlternateContent>"),
         "deep"},
        {"one element with 20000 attributes", attributes(20000), "attributes"},
        {"the same in UTF-16", utf16(attributes(20000)), "attributes"},
        {"a document type declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY e \"x\">]>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
         "<w:p><w:r><w:t>&e;</w:t></w:r></w:p></w:body></w:document>",
         "document type"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        try {
            docx::textFromDocumentXml(c.xml);
            ADD_FAILURE() << "read";
        } catch (const FileError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.reason))) << error.what();
        }
        EXPECT_THROW(docx::textFromBytes(makeZip({{"word/document.xml", c.xml}})), FileError);
    }
}

// The rewrite each test gives: every non-blank line marked, then a blank
// line, as the Baidu hop answers.
QString markedRewrite(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(QStringLiteral("改") + line);
    }
    return lines.join(QLatin1String("\n\n")) + QLatin1Char('\n');
}

// What the rewritten document must read as: each non-blank line of the
// text marked where it stood, blank ones as they were.
QString markedInPlace(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (!line.trimmed().isEmpty())
            line.prepend(QStringLiteral("改"));
    }
    return lines.join(QLatin1Char('\n'));
}

// Documents other tools wrote (other prefixes, strict markup) and the small
// bodies that show each rule: the rewrite goes in place, and what is not the
// paragraphs' text stays in the part.
TEST(DocxInPlace, RewritesTheParagraphsAndKeepsTheRest)
{
    for (const char *document : {"word_like.docx", "other_prefix.docx", "strict.docx"}) {
        const QByteArray package = readBytes(fixture(document));
        const QString text = docx::textFromBytes(package);
        const docx::InPlaceResult result = docx::rewritePackage(package, text, markedRewrite(text));
        EXPECT_FALSE(result.loss) << document;
        EXPECT_EQ(docx::textFromBytes(result.bytes), markedInPlace(text)) << document;
    }

    const struct {
        QByteArray body;
        std::vector<QByteArray> kept; // markup still in the part afterwards
    } cases[] = {
        {"<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>甲</w:t></w:r>"
         "<w:r><w:t>乙</w:t></w:r></w:p>",
         {"<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">改甲乙</w:t>"}},
        // A page break stays one, between the lines it separated; blank lines stay blank.
        {"<w:p><w:r><w:t>上</w:t><w:br w:type=\"page\"/><w:br/><w:t>下</w:t></w:r></w:p><w:p/><w:p><w:r><w:t> "
         "</w:t></w:r></w:p>",
         {"<w:br w:type=\"page\"/><w:br/>", "<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>"}},
        {"<w:p><w:r><w:t>名</w:t><w:tab/><w:t>值</w:t></w:r></w:p>",
         {"改名</w:t><w:tab/><w:t xml:space=\"preserve\">值"}},
        // Deleted text, field codes and text boxes are not rewritten, and stay.
        {"<w:p><w:del><w:r><w:delText>删</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText>"
         "<w:t>留</w:t></w:r><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p></w:txbxContent>"
         "</w:pict></w:r></w:p>",
         {"<w:delText>删</w:delText>", "<w:instrText>PAGE</w:instrText>", "<w:t>框</w:t>"}},
        {"<w:p><w:r><w:t>&lt;a&gt; &amp;</w:t></w:r></w:p>", {"改&lt;a&gt; &amp;"}},
    };
    for (const auto &c : cases) {
        const QByteArray package = makeZip({{"word/document.xml", wordXml(c.body)}});
        const QString text = docx::textFromBytes(package);
        const docx::InPlaceResult result = docx::rewritePackage(package, text, markedRewrite(text));
        EXPECT_FALSE(result.loss) << c.body.constData();
        EXPECT_EQ(docx::textFromBytes(result.bytes), markedInPlace(text)) << c.body.constData();
        const QByteArray xml = docx::documentXmlFromBytes(result.bytes);
        for (const QByteArray &kept : c.kept)
            EXPECT_TRUE(xml.contains(kept)) << kept.constData() << " not in " << xml.constData();
    }

    // A line of entities alone is stripped before the mode: no line of the
    // rewrite is its, and it stays as it was.
    const QByteArray entities = makeZip({{"word/document.xml", wordXml("<w:p><w:r><w:t>&amp;nbsp;</w:t></w:r></w:p>"
                                                                       "<w:p><w:r><w:t>正文</w:t></w:r></w:p>")}});
    const docx::InPlaceResult result =
        docx::rewritePackage(entities, docx::textFromBytes(entities), QStringLiteral("\n改正文\n"));
    EXPECT_FALSE(result.loss);
    EXPECT_EQ(docx::textFromBytes(result.bytes), QStringLiteral("&nbsp;\n改正文\n"));
}

// Whatever cannot be matched paragraph by paragraph gives today's new
// document, byte for byte, and says why.
TEST(DocxInPlace, FallsBackToANewDocumentAndSaysWhy)
{
    using Reason = docx::FormatLoss::Reason;
    const QByteArray twoParagraphs = wordXml("<w:p><w:r><w:t>一</w:t></w:r></w:p><w:p><w:r><w:t>二</w:t></w:r></w:p>");
    const struct {
        const char *name;
        QByteArray xml;
        QString asRead; // empty: what the document reads as
        QString rewrite;
        docx::FormatLoss loss;
    } cases[] = {
        {"two lines merged", twoParagraphs, {}, QStringLiteral("改一二\n"), {Reason::lineCount, 2, 1}},
        {"a line split", twoParagraphs, {}, QStringLiteral("改一\n改\n二\n"), {Reason::lineCount, 2, 3}},
        {"changed since it was read",
         twoParagraphs,
         QStringLiteral("一\n"),
         QStringLiteral("改一\n"),
         {Reason::layout, 0, 0}},
        {"a paragraph inside a paragraph",
         wordXml("<w:p><w:r><w:t>外</w:t></w:r><w:p><w:r><w:t>内</w:t></w:r></w:p></w:p>"),
         {},
         QStringLiteral("改外\n改内\n"),
         {Reason::layout, 0, 0}},
        {"declared in another encoding",
         QByteArray(twoParagraphs).replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
         {},
         QStringLiteral("改一\n改二\n"),
         {Reason::layout, 0, 0}},
    };
    for (const auto &c : cases) {
        const QByteArray package = makeZip({{"word/document.xml", c.xml}});
        const QString asRead = c.asRead.isEmpty() ? docx::textFromBytes(package) : c.asRead;
        const docx::InPlaceResult result = docx::rewritePackage(package, asRead, c.rewrite);
        ASSERT_TRUE(result.loss) << c.name;
        EXPECT_EQ(*result.loss, c.loss) << c.name;
        EXPECT_EQ(result.bytes, docx::build(c.rewrite)) << c.name;
    }
    EXPECT_EQ(docx::formatLossNote({Reason::lineCount, 24, 23}),
              QStringLiteral("格式未能保留：段落数不符（原 24 段，译后 23 段）"));

    // A document that is no longer one when the result is written (it was
    // replaced since it was read) still gets its rewrite, in a new document.
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("坏.docx"));
    writeBytes(damaged, "not a zip archive");
    EXPECT_EQ(docx::rewriteInPlace(damaged, QStringLiteral("一\n"), QStringLiteral("改一\n")).loss,
              (docx::FormatLoss{Reason::layout, 0, 0}));
}

class DocxWriter : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
};

TEST_F(DocxWriter, WhatIsWrittenReadsBackAsOneParagraph)
{
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("一行"), QStringLiteral("一行")},
        {QStringLiteral("第一行\n第二行\n"), QStringLiteral("第一行\n第二行\n")},
        {QStringLiteral("\n\n"), QStringLiteral("\n\n")},
        {QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        {QStringLiteral("  blanks kept  "), QStringLiteral("  blanks kept  ")},
        {QStringLiteral("<w:t>&amp;\"'</w:t>"), QStringLiteral("<w:t>&amp;\"'</w:t>")},
        {QStringLiteral("😀 中文"), QStringLiteral("😀 中文")},
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\nc")},
    };
    for (const auto &[text, expected] : cases) {
        const QByteArray bytes = docx::build(text);
        EXPECT_EQ(docx::textFromBytes(bytes), expected + QLatin1Char('\n')) << text.toStdString();
    }
}

TEST_F(DocxWriter, CharactersXmlCannotHoldAreDropped)
{
    QString text = QStringLiteral("a");
    text += QChar(0x01);
    text += QStringLiteral("b");
    text += QChar(0x0B);
    text += QChar(0xFFFE);
    text += QChar(0xD800); // a high surrogate without its pair
    text += QStringLiteral("c");
    text += QChar(0xDC00); // a low surrogate alone
    text += QChar(0xFFFF);
    text += QStringLiteral("d");
    EXPECT_EQ(docx::textFromBytes(docx::build(text)), QStringLiteral("abcd\n"));
}

TEST_F(DocxWriter, ArchiveHoldsTheThreePartsAndPassesAConsistencyCheck)
{
    const QString path = m_dir.filePath(QStringLiteral("out.docx"));
    writeBytes(path, docx::build(QStringLiteral("正文")));
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    ASSERT_NE(archive, nullptr) << code;
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
}

// The same article must give the same bytes at any hour and on Windows as on
// Linux: every part carries Word's own fixed stamp, 1980-01-01 00:00.
TEST_F(DocxWriter, EveryPartCarriesTheFixedTimeStamp)
{
    const QByteArray bytes = docx::build(QStringLiteral("正文"));
    const auto littleEndian16 = [&](int at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes.at(at))) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
    };
    int localHeaders = 0;
    for (int at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        ++localHeaders;
        EXPECT_EQ(littleEndian16(at + 10), 0u) << "time of the part at " << at;
        EXPECT_EQ(littleEndian16(at + 12), 0x21u) << "date of the part at " << at;
    }
    int centralEntries = 0;
    for (int at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        ++centralEntries;
        EXPECT_EQ(littleEndian16(at + 12), 0u) << "time of the entry at " << at;
        EXPECT_EQ(littleEndian16(at + 14), 0x21u) << "date of the entry at " << at;
    }
    EXPECT_EQ(localHeaders, 3);
    EXPECT_EQ(centralEntries, 3);
}

// Our reader and writer could share a mistake; a reader that shares no code
// with ours (Python's zipfile and ElementTree) checks what we write.
TEST_F(DocxWriter, AnIndependentReaderSeesTheSameText)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString texts[] = {
        QStringLiteral("第一行\n第二行"),
        QStringLiteral("制表\t符 & <尖括号>"),
        QStringLiteral("😀\n\n  空格  "),
    };
    for (const QString &text : texts) {
        const QString path = m_dir.filePath(QStringLiteral("check.docx"));
        writeBytes(path, docx::build(text));
        QProcess reader;
        reader.start(python, {fixture("docx_text.py"), path});
        ASSERT_TRUE(reader.waitForFinished(60000));
        ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
        EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), text + QLatin1Char('\n'));
    }
}

} // namespace
} // namespace norvex::batch
