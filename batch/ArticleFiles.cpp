#include "norvex/batch/ArticleFiles.h"

#include "norvex/Errors.h"
#include "norvex/Gbk.h"
#include "norvex/Utf8.h"
#include "norvex/batch/Docx.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace norvex::batch {

ArticleKind articleKind(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return ArticleKind::none;
    const QStringView extension = QStringView(fileName).mid(dot + 1);
    if (extension == QLatin1String("txt"))
        return ArticleKind::txt;
    if (extension == QLatin1String("docx"))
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

QByteArray readWholeFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw FileError(QStringLiteral("%1 is a folder, not an article").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

} // namespace

QString decodeTxt(const QByteArray &bytes)
{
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
            return decodeTxt(readWholeFile(path));
        } catch (const EncodingError &error) {
            throw EncodingError(QStringLiteral("%1: %2").arg(path, error.message()));
        }
    case ArticleKind::docx:
        if (QFileInfo(path).isDir())
            throw FileError(QStringLiteral("%1 is a folder, not an article").arg(path));
        return docx::readText(path);
    case ArticleKind::none:
        break;
    }
    throw FileError(QStringLiteral("%1 is not a .txt or .docx article").arg(path));
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file in the target's folder and renames
    // it over the target on commit(); dropped uncommitted, it removes the
    // temporary file, so a failed write leaves nothing behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    if (!file.commit())
        throw FileError(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()));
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
    throw FileError(QStringLiteral("%1 is not a .txt or .docx article").arg(path));
}

} // namespace norvex::batch
