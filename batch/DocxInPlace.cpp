#include "norvex/batch/DocxInPlace.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/batch/Docx.h"
#include "norvex/engine/TextSplitting.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include "DocxPackage.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace norvex::batch::docx {
namespace {

// A stretch of the main part's text, in characters.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// One paragraph of the body as readText() reads it, with where its text sits.
struct Paragraph {
    QString text;                 // as readText() reads it, without the paragraph's LF
    std::vector<Span> textMarkup; // every element that gave text: t, tab, ptab, br, cr, noBreakHyphen
    QStringList breaks;           // the markup of each line break, in order (a page break stays one)
    QString prefix;               // the Word namespace's prefix at its first text element
};

// The paragraphs of the main part, read by the rules of textFromDocumentXml()
// (which has already checked the part's caps); nullopt when the part cannot
// be matched paragraph by paragraph.
std::optional<std::vector<Paragraph>> scanParagraphs(const QString &xml)
{
    QXmlStreamReader reader(xml);
    std::vector<Paragraph> paragraphs;
    std::optional<Paragraph> open;
    int runDepth = 0;
    int depth = 0;
    qsizetype previous = 0;
    const auto isWord = [&reader] {
        const QStringView ns = reader.namespaceUri();
        return ns == kWordNs || ns == kWordStrictNs;
    };
    // Reads to the end of the element just started; false on a malformed part.
    const auto skipElement = [&reader, &previous] {
        int level = 1;
        while (!reader.atEnd() && level > 0) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement && ++level > kMaxElementDepth)
                return false;
            if (token == QXmlStreamReader::EndElement)
                --level;
        }
        previous = reader.characterOffset();
        return level == 0;
    };
    // Element markup must start with '<' and end with '>'; anything else means
    // the offsets are not what this reading assumes.
    const auto markup = [&xml](Span span) {
        return span.start < span.end && span.end <= xml.size() && xml.at(span.start) == QLatin1Char('<') &&
               xml.at(span.end - 1) == QLatin1Char('>');
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const qsizetype start = previous;
        previous = reader.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxElementDepth)
                return std::nullopt;
            if (depth == 1)
                continue; // the root, checked by textFromDocumentXml()
            if (reader.namespaceUri() == kCompatNs && reader.name() == QLatin1String("Choice")) {
                --depth;
                if (!skipElement())
                    return std::nullopt;
                continue;
            }
            if (!isWord())
                continue;
            const QStringView name = reader.name();
            if (name == QLatin1String("del") || name == QLatin1String("delText") || name == QLatin1String("moveFrom") ||
                name == QLatin1String("instrText") || name == QLatin1String("delInstrText") ||
                name == QLatin1String("txbxContent") || name == QLatin1String("rt")) {
                --depth;
                if (!skipElement())
                    return std::nullopt;
                continue;
            }
            if (name == QLatin1String("p")) {
                if (open)
                    return std::nullopt; // a paragraph inside a paragraph, outside a text box
                open.emplace();
                continue;
            }
            if (name == QLatin1String("r")) {
                ++runDepth;
                continue;
            }
            if (runDepth == 0)
                continue;
            QString text;
            bool isBreak = false;
            const QString prefix = reader.prefix().toString();
            if (name == QLatin1String("t")) {
                text = reader.readElementText();
                previous = reader.characterOffset();
                --depth;
            } else if (name == QLatin1String("tab") || name == QLatin1String("ptab") || name == QLatin1String("br") ||
                       name == QLatin1String("cr") || name == QLatin1String("noBreakHyphen")) {
                isBreak = name == QLatin1String("br") || name == QLatin1String("cr");
                text = isBreak                                  ? QStringLiteral("\n")
                       : name == QLatin1String("noBreakHyphen") ? QString(QChar(0x2011))
                                                                : QStringLiteral("\t");
                --depth;
                if (!skipElement())
                    return std::nullopt;
            } else {
                continue;
            }
            const Span span{start, previous};
            if (!open || !markup(span))
                return std::nullopt;
            if (open->textMarkup.empty())
                open->prefix = prefix;
            open->textMarkup.push_back(span);
            open->text += text;
            if (isBreak)
                open->breaks.append(xml.mid(span.start, span.end - span.start));
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (!isWord())
                continue;
            if (reader.name() == QLatin1String("r")) {
                --runDepth;
            } else if (reader.name() == QLatin1String("p")) {
                if (!open)
                    return std::nullopt;
                paragraphs.push_back(std::move(*open));
                open.reset();
            }
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return paragraphs;
}

// A line of the rewrite with no text in it.
bool isBlank(const QString &line)
{
    return engine::hasNoText(line);
}

// A line of the document that the mode was given nothing of: white space,
// or entities alone (they are stripped before the mode, line by line).
bool isBlankBeforeStripping(const QString &line)
{
    return engine::hasNoText(engine::stripEntities(line));
}

// The lines of a text, its last LF ending the last line.
QStringList linesOf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// The characters XML 1.0 allows (others are dropped, as build() drops them).
QString xmlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out.append(c);
                out.append(text.at(++i));
            }
            continue;
        }
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x09))
            continue;
        out.append(c);
    }
    return out;
}

// The run content for one paragraph's new lines: text in t elements, tabs
// as tab elements, the paragraph's own breaks between the lines.
QString runMarkup(const QStringList &lines, const Paragraph &paragraph)
{
    const QString p = paragraph.prefix.isEmpty() ? QString() : paragraph.prefix + QLatin1Char(':');
    QString out;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += paragraph.breaks.at(i - 1);
        const QStringList pieces = lines.at(i).split(QLatin1Char('\t'));
        for (int j = 0; j < pieces.size(); ++j) {
            if (j > 0)
                out += QLatin1Char('<') + p + QLatin1String("tab/>");
            if (pieces.at(j).isEmpty())
                continue;
            QString escaped = pieces.at(j).toHtmlEscaped();
            escaped.replace(QLatin1String("&quot;"), QLatin1String("\""));
            out += QLatin1Char('<') + p + QLatin1String("t xml:space=\"preserve\">") + escaped + QLatin1String("</") +
                   p + QLatin1String("t>");
        }
    }
    return out;
}

FileError packageFailure(const QString &detail)
{
    return FileError(QStringLiteral("cannot write the Word document: %1").arg(detail));
}

// The package with its main part replaced; libzip copies every other entry
// as it is stored (compressed bytes, names, times and extra fields).
QByteArray replaceMainPart(const QByteArray &package, const QByteArray &documentXml)
{
    zip_error_t error;
    zip_error_init(&error);
    // libzip writes the new archive into the buffer it read from, and frees
    // the parts of it that it replaces: the buffer must be its own.
    void *const data = std::malloc(static_cast<std::size_t>(std::max(package.size(), 1)));
    if (!data) {
        zip_error_fini(&error);
        throw packageFailure(QStringLiteral("out of memory"));
    }
    std::memcpy(data, package.constData(), static_cast<std::size_t>(package.size()));
    const Source buffer(zip_source_buffer_create(data, static_cast<zip_uint64_t>(package.size()), 1, &error));
    if (!buffer) {
        std::free(data);
        zip_error_fini(&error);
        throw packageFailure(QStringLiteral("out of memory"));
    }
    zip_source_keep(buffer.get()); // one reference for the archive, one kept here
    Archive archive(zip_open_from_source(buffer.get(), 0, &error));
    if (!archive) {
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(buffer.get());
        throw packageFailure(detail);
    }
    zip_error_fini(&error);
    const auto failure = [&archive] { return packageFailure(QString::fromUtf8(zip_strerror(archive.get()))); };

    const zip_int64_t index = zip_name_locate(archive.get(), kMainPart, 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        throw failure();
    zip_source_t *const part =
        zip_source_buffer(archive.get(), documentXml.constData(), static_cast<zip_uint64_t>(documentXml.size()), 0);
    if (!part)
        throw failure();
    if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(index), part, 0) != 0) {
        zip_source_free(part);
        throw failure();
    }
    // The part keeps its time, so the same article gives the same bytes.
    if ((stat.valid & ZIP_STAT_MTIME) &&
        zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), stat.mtime, 0) != 0)
        throw failure();
    if (zip_close(archive.get()) != 0)
        throw failure();
    (void)archive.release(); // zip_close freed it

    std::optional<QByteArray> bytes = writtenBytes(buffer.get());
    if (!bytes)
        throw packageFailure(QStringLiteral("cannot read back the document built in memory"));
    return *std::move(bytes);
}

InPlaceResult plainDocument(const QString &rewrite, FormatLoss loss)
{
    return InPlaceResult{build(rewrite), loss};
}

} // namespace

QString formatLossNote(const FormatLoss &loss)
{
    switch (loss.reason) {
    case FormatLoss::Reason::lineCount:
        return QStringLiteral("格式未能保留：段落数不符（原 %1 段，译后 %2 段）")
            .arg(loss.originalLines)
            .arg(loss.rewrittenLines);
    case FormatLoss::Reason::layout:
        return QStringLiteral("格式未能保留：文档结构无法逐段对应");
    case FormatLoss::Reason::tooLarge:
        return QStringLiteral("格式未能保留：文档过大");
    }
    return {};
}

InPlaceResult rewritePackage(const QByteArray &package, const QString &asRead, const QString &rewrite)
{
    // Every cap and check of the reader, and the text it gives: the lines
    // below are matched against exactly what was rewritten. The file was
    // read as a document moments ago; if it no longer is one, or holds
    // another text, it changed since, and the rewrite goes into a new one.
    const FormatLoss layout{FormatLoss::Reason::layout, 0, 0};
    QByteArray xmlBytes;
    QString current;
    try {
        xmlBytes = documentXmlFromBytes(package);
        current = textFromDocumentXml(xmlBytes);
    } catch (const FileError &) {
        return plainDocument(rewrite, layout);
    }
    if (current != asRead)
        return plainDocument(rewrite, layout);

    // Word writes UTF-8; a part in another encoding is left to build().
    const QByteArray bom("\xEF\xBB\xBF");
    const bool hasBom = xmlBytes.startsWith(bom);
    const QByteArray body = hasBom ? xmlBytes.mid(bom.size()) : xmlBytes;
    static const QRegularExpression declaredEncoding(QStringLiteral("^<\\?xml[^>]*encoding=[\"']([^\"']+)[\"']"));
    const QRegularExpressionMatch declared = declaredEncoding.match(QString::fromLatin1(body.left(200)));
    if (body.contains('\0') ||
        (declared.hasMatch() && declared.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0))
        return plainDocument(rewrite, layout);
    const QString xml = QString::fromUtf8(body);

    const std::optional<std::vector<Paragraph>> paragraphs = scanParagraphs(xml);
    if (!paragraphs)
        return plainDocument(rewrite, layout);
    QString scanned;
    for (const Paragraph &paragraph : *paragraphs)
        scanned += paragraph.text + QLatin1Char('\n');
    if (scanned != current)
        return plainDocument(rewrite, layout);

    // The rewrite's non-blank lines, in order, for the non-blank lines of the
    // paragraphs (the Baidu hop answers every line with a blank one after it).
    QStringList rewritten;
    for (const QString &line : linesOf(rewrite)) {
        if (!isBlank(line))
            rewritten.append(xmlCharacters(line));
    }
    int textLines = 0;
    for (const Paragraph &paragraph : *paragraphs) {
        for (const QString &line : paragraph.text.split(QLatin1Char('\n')))
            textLines += isBlankBeforeStripping(line) ? 0 : 1;
    }
    if (textLines != rewritten.size())
        return plainDocument(rewrite, FormatLoss{FormatLoss::Reason::lineCount, textLines, int(rewritten.size())});

    // Each paragraph with text: its first text element becomes the new run
    // content, its other text elements go; everything else stays.
    QString out;
    out.reserve(xml.size() + rewrite.size() * 2);
    QString expected;
    qsizetype copied = 0;
    int next = 0;
    for (const Paragraph &paragraph : *paragraphs) {
        QStringList lines = paragraph.text.split(QLatin1Char('\n'));
        bool hasText = false;
        for (QString &line : lines) {
            if (!isBlankBeforeStripping(line)) {
                line = rewritten.at(next++);
                hasText = true;
            }
        }
        if (!hasText) {
            expected += paragraph.text + QLatin1Char('\n');
            continue;
        }
        expected += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        for (std::size_t i = 0; i < paragraph.textMarkup.size(); ++i) {
            const Span span = paragraph.textMarkup[i];
            out += QStringView(xml).mid(copied, span.start - copied);
            if (i == 0)
                out += runMarkup(lines, paragraph);
            copied = span.end;
        }
    }
    out += QStringView(xml).mid(copied);
    const QByteArray newXml = (hasBom ? bom : QByteArray()) + out.toUtf8();

    // What a reader makes of the new part must be the rewrite, line for line;
    // anything else is a document this matching does not understand.
    QString reread;
    try {
        reread = textFromDocumentXml(newXml);
    } catch (const FileError &) {
        return plainDocument(rewrite, layout);
    }
    if (reread != expected)
        return plainDocument(rewrite, layout);
    return InPlaceResult{replaceMainPart(package, newXml), std::nullopt};
}

InPlaceResult rewriteInPlace(const QString &sourcePath, const QString &asRead, const QString &rewrite)
{
    QByteArray package;
    try {
        package = files::readRegularFile(sourcePath, kMaxPackageSize);
    } catch (const FileTooLargeError &) {
        return plainDocument(rewrite, FormatLoss{FormatLoss::Reason::tooLarge, 0, 0});
    } catch (const FileError &) {
        return plainDocument(rewrite, FormatLoss{FormatLoss::Reason::layout, 0, 0}); // gone since it was read
    }
    try {
        return rewritePackage(package, asRead, rewrite);
    } catch (const FileError &error) {
        throw FileError(QStringLiteral("%1: %2").arg(files::displayName(sourcePath), error.message()));
    }
}

} // namespace norvex::batch::docx
