#include "norvex/batch/Docx.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"

#include <QXmlStreamReader>

#include "DocxPackage.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>

namespace norvex::batch::docx {
namespace {

struct ErrorGuard {
    zip_error_t error;
    ErrorGuard() { zip_error_init(&error); }
    ~ErrorGuard() { zip_error_fini(&error); }
    ErrorGuard(const ErrorGuard &) = delete;
    ErrorGuard &operator=(const ErrorGuard &) = delete;
    QString text() { return QString::fromUtf8(zip_error_strerror(&error)); }
};

QString openFailure(const QString &what, ErrorGuard &error)
{
    if (zip_error_code_zip(&error.error) == ZIP_ER_NOZIP)
        return QStringLiteral("%1 is not a Word document (not a zip archive)").arg(what);
    return QStringLiteral("cannot open %1 as a Word document: %2").arg(what, error.text());
}

QByteArray readMainPart(zip_t *archive, const QString &what, qint64 maxPartSize)
{
    // Encrypted entries cannot be read without a password we never have;
    // say so instead of failing later with a less telling message.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            throw FileError(QStringLiteral("%1 is encrypted").arg(what));
    }

    const zip_int64_t index = zip_name_locate(archive, kMainPart, 0);
    if (index < 0)
        throw FileError(QStringLiteral("%1 is not a Word document (it has no %2)").arg(what, QLatin1String(kMainPart)));

    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        throw FileError(QStringLiteral("cannot read %1: %2").arg(what, QString::fromUtf8(zip_strerror(archive))));
    const QString tooLarge =
        QStringLiteral("%1: %2 unpacks to more than %3 bytes").arg(what, QLatin1String(kMainPart)).arg(maxPartSize);
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(maxPartSize))
        throw FileError(tooLarge);

    const Entry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry)
        throw FileError(QStringLiteral("cannot read %1: %2").arg(what, QString::fromUtf8(zip_strerror(archive))));

    // The declared size may lie; count what really comes out.
    QByteArray data;
    if (stat.valid & ZIP_STAT_SIZE)
        data.reserve(static_cast<int>(std::min<zip_uint64_t>(stat.size, 16u * 1024 * 1024)));
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            throw FileError(
                QStringLiteral("cannot unpack %1: %2").arg(what, QString::fromUtf8(zip_file_strerror(entry.get()))));
        if (got == 0)
            break;
        if (data.size() + got > maxPartSize)
            throw FileError(tooLarge);
        data.append(buffer.data(), static_cast<int>(got));
    }
    return data;
}

bool isWordElement(const QXmlStreamReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    return ns == kWordNs || ns == kWordStrictNs;
}

// Elements whose whole content is not part of the main text: deleted and
// moved-away revisions, field instructions, text boxes (whose paragraphs sit
// inside a run of an outer paragraph) and the small annotation above ruby
// text (pinyin guides; the base text is read).
bool isSkippedWordElement(QStringView name)
{
    return name == QLatin1String("del") || name == QLatin1String("delText") || name == QLatin1String("moveFrom") ||
           name == QLatin1String("instrText") || name == QLatin1String("delInstrText") ||
           name == QLatin1String("txbxContent") || name == QLatin1String("rt");
}

// Appends the code point at text[i] (advancing i over a surrogate pair) when
// XML 1.0 allows it; anything else is dropped, as an XML consumer would
// refuse the whole document over a single such character.
void appendXmlChar(QString &out, const QString &text, int &i)
{
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    if (c.isHighSurrogate()) {
        if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(i + 1));
            ++i;
        }
        return;
    }
    if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D))
        return;
    switch (u) {
    case u'&':
        out.append(QLatin1String("&amp;"));
        break;
    case u'<':
        out.append(QLatin1String("&lt;"));
        break;
    case u'>':
        out.append(QLatin1String("&gt;"));
        break;
    default:
        out.append(c);
    }
}

QString mainPartName()
{
    return QLatin1String(kMainPart);
}

FileError tooDeep()
{
    return FileError(QStringLiteral("%1 nests elements more than %2 deep, as no Word document does")
                         .arg(mainPartName())
                         .arg(kMaxElementDepth));
}

// The code units of the XML as they stand in the part: bytes for UTF-8 (and
// every encoding that keeps ASCII as single bytes), 16-bit units for UTF-16.
// Markup characters are ASCII in all of them, and no other unit equals one.
class MarkupUnits {
public:
    explicit MarkupUnits(const QByteArray &xml) : m_data(xml.constData()), m_bytes(xml.size())
    {
        // A byte-order mark, or the first "<" with a zero byte beside it.
        const auto b = [&xml](int i) {
            return xml.size() > i ? static_cast<int>(static_cast<unsigned char>(xml.at(i))) : -1;
        };
        const bool littleEndian = (b(0) == 0xFF && b(1) == 0xFE) || (b(0) == '<' && b(1) == 0);
        const bool bigEndian = (b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) == '<');
        if (littleEndian || bigEndian) {
            m_width = 2;
            m_bigEndian = bigEndian;
        }
    }
    qsizetype size() const { return m_bytes / m_width; }
    char16_t at(qsizetype i) const
    {
        if (m_width == 1)
            return static_cast<unsigned char>(m_data[i]);
        const auto first = static_cast<unsigned char>(m_data[2 * i]);
        const auto second = static_cast<unsigned char>(m_data[2 * i + 1]);
        return static_cast<char16_t>(m_bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    bool startsWith(qsizetype i, const char *ascii) const
    {
        for (; *ascii != '\0'; ++ascii, ++i) {
            if (i >= size() || at(i) != static_cast<unsigned char>(*ascii))
                return false;
        }
        return true;
    }
    // Index of the first unit of the ASCII text at or after from; -1 if none.
    qsizetype find(qsizetype from, const char *ascii) const
    {
        for (qsizetype i = from; i < size(); ++i) {
            if (at(i) == static_cast<unsigned char>(ascii[0]) && startsWith(i, ascii))
                return i;
        }
        return -1;
    }

private:
    const char *m_data;
    qsizetype m_bytes;
    int m_width = 1;
    bool m_bigEndian = false;
};

// Qt's XML reader compares each attribute of an element with all earlier
// ones, so an element's cost grows with the square of its attributes: one
// tag with 30000 of them takes it seconds, a 64 MiB part of them hours. This
// linear look over the markup adds those squares up (every "=" outside
// quotes in a tag is one attribute) and refuses the part before the reader
// starts. It also refuses a document type declaration, which the packaging
// rules of Word documents forbid and which could hide markup from this look.
void checkMarkupCost(const QByteArray &xml)
{
    const MarkupUnits units(xml);
    const qsizetype size = units.size();
    qint64 cost = 0;
    qsizetype i = 0;
    while ((i = units.find(i, "<")) >= 0) {
        const struct {
            const char *open;
            const char *close;
        } skipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
        bool wasSkipped = false;
        for (const auto &section : skipped) {
            if (units.startsWith(i, section.open)) {
                const qsizetype end = units.find(i + static_cast<qsizetype>(qstrlen(section.open)), section.close);
                if (end < 0)
                    return; // cut short: the reader reports it
                i = end + static_cast<qsizetype>(qstrlen(section.close));
                wasSkipped = true;
                break;
            }
        }
        if (wasSkipped)
            continue;
        if (units.startsWith(i, "<!"))
            throw FileError(QStringLiteral("%1 holds a document type declaration, which Word documents never do")
                                .arg(mainPartName()));

        qint64 attributes = 0;
        char16_t quote = 0;
        for (++i; i < size; ++i) {
            const char16_t c = units.at(i);
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'=') {
                ++attributes;
            } else if (c == u'>' || c == u'<') {
                break; // "<" inside a tag is an error the reader reports
            }
        }
        cost += attributes * attributes;
        if (cost > kMaxAttributeCost)
            throw FileError(QStringLiteral("%1 holds elements with so many attributes that reading it would take "
                                           "minutes; no Word document has that many")
                                .arg(mainPartName()));
    }
}

// Reads past the rest of the element whose start was just read (at depth
// levels of nesting), under the same depth cap as the main reading: Qt's
// skipCurrentElement() would follow any nesting and grow its tag stack with it.
void skipElement(QXmlStreamReader &reader, int depth)
{
    int level = depth;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++level > kMaxElementDepth)
            throw tooDeep();
        if (token == QXmlStreamReader::EndElement && --level < depth)
            return;
    }
}

} // namespace

QString textFromDocumentXml(const QByteArray &xml)
{
    checkMarkupCost(xml);
    QXmlStreamReader reader(xml);
    QString text;
    int runDepth = 0;
    int depth = 0; // elements open, the current one included
    bool rootSeen = false;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxElementDepth)
                throw tooDeep();
            if (!rootSeen) {
                if (!isWordElement(reader) || reader.name() != QLatin1String("document"))
                    throw FileError(QStringLiteral("%1 is not a WordprocessingML document").arg(mainPartName()));
                rootSeen = true;
                continue;
            }
            // Markup-compatibility blocks carry the same content twice; the
            // fallback uses only the base vocabulary, so read that one.
            if (reader.namespaceUri() == kCompatNs && reader.name() == QLatin1String("Choice")) {
                skipElement(reader, depth--);
                continue;
            }
            if (!isWordElement(reader))
                continue;
            const QStringView name = reader.name();
            if (isSkippedWordElement(name)) {
                skipElement(reader, depth--);
            } else if (name == QLatin1String("r")) {
                ++runDepth;
            } else if (runDepth > 0) {
                // Outside runs, w:tab is a tab stop of the paragraph's
                // properties, not a character.
                if (name == QLatin1String("t")) {
                    text += reader.readElementText(); // up to and with its end
                    --depth;
                } else if (name == QLatin1String("tab") || name == QLatin1String("ptab")) {
                    text += QLatin1Char('\t');
                } else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
                    text += QLatin1Char('\n');
                } else if (name == QLatin1String("noBreakHyphen")) {
                    text += QChar(0x2011);
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (!isWordElement(reader))
                continue;
            if (reader.name() == QLatin1String("r"))
                --runDepth;
            else if (reader.name() == QLatin1String("p"))
                text += QLatin1Char('\n');
        }
    }
    if (reader.hasError())
        throw FileError(QStringLiteral("%1 is not well-formed XML (line %2): %3")
                            .arg(QLatin1String(kMainPart))
                            .arg(reader.lineNumber())
                            .arg(reader.errorString()));
    if (!rootSeen)
        throw FileError(QStringLiteral("%1 is empty").arg(QLatin1String(kMainPart)));
    return text;
}

QString readText(const QString &path, qint64 maxPartSize)
{
    // Opened by us, not by libzip: only a regular file is a document, and a
    // pipe or a device must fail at once instead of blocking the run.
    files::RegularFile file(path);
    int code = 0;
    const Archive archive(zip_fdopen(file.descriptor(), 0, &code));
    if (!archive) {
        ErrorGuard error;
        zip_error_init_with_code(&error.error, code);
        throw FileError(openFailure(files::displayName(path), error));
    }
    (void)file.release(); // the archive closes it now
    return textFromDocumentXml(readMainPart(archive.get(), files::displayName(path), maxPartSize));
}

QString textFromBytes(const QByteArray &archiveBytes, qint64 maxPartSize)
{
    return textFromDocumentXml(documentXmlFromBytes(archiveBytes, maxPartSize));
}

QByteArray documentXmlFromBytes(const QByteArray &archiveBytes, qint64 maxPartSize)
{
    const QString what = QStringLiteral("the document");
    ErrorGuard error;
    Source source(zip_source_buffer_create(archiveBytes.constData(), static_cast<zip_uint64_t>(archiveBytes.size()), 0,
                                           &error.error));
    if (!source)
        throw FileError(openFailure(what, error));
    const Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error.error));
    if (!archive)
        throw FileError(openFailure(what, error));
    source.release(); // the archive owns it now
    return readMainPart(archive.get(), what, maxPartSize);
}

QByteArray documentXml(const QString &text)
{
    QString body;
    body.reserve(text.size() + 256);
    QString pending; // characters of the current w:t
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            body += QLatin1String("<w:t xml:space=\"preserve\">") + pending + QLatin1String("</w:t>");
            pending.clear();
        }
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // A line feed inside a w:t would be shown as a blank; a break
            // element is what Word itself writes for Shift+Enter.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            flush();
            body += QLatin1String("<w:br/>");
        } else if (c == QLatin1Char('\t')) {
            flush();
            body += QLatin1String("<w:tab/>");
        } else {
            appendXmlChar(pending, text, i);
        }
    }
    flush();

    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                 "<w:body><w:p>");
    if (!body.isEmpty())
        xml += QLatin1String("<w:r><w:rPr><w:lang w:eastAsia=\"zh-CN\"/></w:rPr>") + body + QLatin1String("</w:r>");
    xml += QLatin1String("</w:p></w:body></w:document>");
    return xml.toUtf8();
}

namespace {
constexpr zip_uint16_t kDosMidnight = 0;
constexpr zip_uint16_t kDosFirstOf1980 = (1 << 5) | 1; // year 1980 + 0, month 1, day 1
} // namespace

QByteArray build(const QString &text)
{
    static const QByteArray contentTypes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>");
    static const QByteArray packageRels(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/>"
        "</Relationships>");
    const QByteArray document = documentXml(text);

    // The archive is built in memory and its bytes read back, so the caller
    // can put them in place with one rename.
    ErrorGuard error;
    const Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error.error));
    if (!buffer)
        throw FileError(QStringLiteral("cannot create a Word document: %1").arg(error.text()));
    zip_source_keep(buffer.get()); // one reference for the archive, one kept here
    Archive archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error.error));
    if (!archive) {
        zip_source_free(buffer.get());
        throw FileError(QStringLiteral("cannot create a Word document: %1").arg(error.text()));
    }

    const std::array<std::pair<const char *, const QByteArray *>, 3> parts{{
        {"[Content_Types].xml", &contentTypes},
        {"_rels/.rels", &packageRels},
        {"word/document.xml", &document},
    }};
    for (const auto &[name, bytes] : parts) {
        zip_source_t *const part =
            zip_source_buffer(archive.get(), bytes->constData(), static_cast<zip_uint64_t>(bytes->size()), 0);
        if (!part)
            throw FileError(QStringLiteral("cannot create a Word document: %1")
                                .arg(QString::fromUtf8(zip_strerror(archive.get()))));
        const zip_int64_t index = zip_file_add(archive.get(), name, part, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(part);
            throw FileError(QStringLiteral("cannot create a Word document: %1")
                                .arg(QString::fromUtf8(zip_strerror(archive.get()))));
        }
        // Word stamps every part 1980-01-01 00:00 as well: the same article
        // gives the same bytes on every machine and at every hour, and the
        // time of writing stays the file's own.
        if (zip_file_set_dostime(archive.get(), static_cast<zip_uint64_t>(index), kDosMidnight, kDosFirstOf1980, 0) !=
            0)
            throw FileError(QStringLiteral("cannot create a Word document: %1")
                                .arg(QString::fromUtf8(zip_strerror(archive.get()))));
    }
    if (zip_close(archive.get()) != 0)
        throw FileError(
            QStringLiteral("cannot create a Word document: %1").arg(QString::fromUtf8(zip_strerror(archive.get()))));
    (void)archive.release(); // zip_close freed it

    std::optional<QByteArray> bytes = writtenBytes(buffer.get());
    if (!bytes)
        throw FileError(QStringLiteral("cannot read back the Word document built in memory"));
    return *std::move(bytes);
}

} // namespace norvex::batch::docx
