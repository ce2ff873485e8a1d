#include "norvex/batch/ArticleFiles.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/Gbk.h"
#include "norvex/Utf8.h"
#include "norvex/batch/Docx.h"

namespace norvex::batch {

ArticleKind articleKind(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return ArticleKind::none;
    const QStringView extension = QStringView(fileName).mid(dot + 1);
    // Windows users name them as they like: .TXT and .Docx are articles too.
    if (extension.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0)
        return ArticleKind::txt;
    if (extension.compare(QLatin1String("docx"), Qt::CaseInsensitive) == 0)
        return ArticleKind::docx;
    return ArticleKind::none;
}

namespace {

QString normalizeLineEnds(QString text)
{
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return text;
}

} // namespace

QString decodeTxt(const QByteArray &bytes)
{
    // No character of a written text is NUL. A NUL byte means UTF-16 without
    // its mark, a binary file or one that a crash filled with zeros; Qt would
    // have cut the text there, and a rewrite of the rest would pass for the
    // whole article.
    if (const int nul = bytes.indexOf('\0'); nul >= 0)
        throw EncodingError(QStringLiteral("NUL byte at byte %1 of %2: not a UTF-8 or GBK text (UTF-16 or a binary "
                                           "file?)")
                                .arg(nul)
                                .arg(bytes.size()));
    QString text;
    try {
        text = decodeUtf8(bytes);
    } catch (const EncodingError &) {
        try {
            text = decodeGbk(bytes);
        } catch (const EncodingError &) {
            throw EncodingError(QStringLiteral("the text is neither UTF-8 nor GBK"));
        }
    }
    return normalizeLineEnds(std::move(text));
}

QByteArray encodeTxt(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    return bytes;
}

QString readArticle(const QString &path, ArticleKind kind)
{
    switch (kind) {
    case ArticleKind::txt:
        try {
            return decodeTxt(files::readRegularFile(path, kMaxTxtBytes));
        } catch (const EncodingError &error) {
            throw EncodingError(QStringLiteral("%1: %2").arg(files::displayName(path), error.message()));
        }
    case ArticleKind::docx:
        return docx::readText(path);
    case ArticleKind::none:
        break;
    }
    throw FileError(QStringLiteral("%1 is not a .txt or .docx article").arg(files::displayName(path)));
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    files::writeFileAtomically(path, bytes);
}

void writeArticle(const QString &path, ArticleKind kind, const QString &text)
{
    switch (kind) {
    case ArticleKind::txt:
        writeFileAtomically(path, encodeTxt(text));
        return;
    case ArticleKind::docx:
        writeFileAtomically(path, docx::build(text));
        return;
    case ArticleKind::none:
        break;
    }
    throw FileError(QStringLiteral("%1 is not a .txt or .docx article").arg(files::displayName(path)));
}

} // namespace norvex::batch
