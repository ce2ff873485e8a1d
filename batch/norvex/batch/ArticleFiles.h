#pragma once

#include <QByteArray>
#include <QString>

namespace norvex::batch {

// The two kinds of article a batch handles, told apart by the text after the
// last dot of the name: exactly "txt" or "docx". Anything else (other cases
// included) is not an article.
enum class ArticleKind { none, txt, docx };
ArticleKind articleKind(const QString &fileName);

// A .txt article's bytes as text: strict UTF-8 first, then strict GBK; CR LF
// and a lone CR become LF; a UTF-8 byte-order mark stays as U+FEFF.
// Throws EncodingError when the bytes are neither.
QString decodeTxt(const QByteArray &bytes);
// UTF-8 without a byte-order mark, every LF written as CR LF.
QByteArray encodeTxt(const QString &text);

// Whole-file read of one article. Throws FileError for a folder, a missing or
// unreadable file and a .docx that is not a document; EncodingError for a
// .txt that is neither UTF-8 nor GBK.
QString readArticle(const QString &path, ArticleKind kind);

// Writes one result. The bytes go to a temporary file beside the target that
// is renamed into place, so the target is never seen half-written and two
// writers of one name never interleave (the later rename wins). Throws FileError.
void writeArticle(const QString &path, ArticleKind kind, const QString &text);

// The temporary-file-and-rename write on its own.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace norvex::batch
