#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace norvex::batch {

// The two kinds of article a batch handles, told apart by the text after the
// last dot of the name: "txt" or "docx" in any case (".TXT", ".Docx").
// Anything else is not an article.
enum class ArticleKind { none, txt, docx };
ArticleKind articleKind(const QString &fileName);

// A .txt article's bytes as text: strict UTF-8 first, then strict GBK; CR LF
// and a lone CR become LF; a UTF-8 byte-order mark stays as U+FEFF.
// Throws EncodingError when the bytes are neither, and for any NUL byte
// (UTF-16 without its mark, a binary file): every byte counts, none is dropped.
QString decodeTxt(const QByteArray &bytes);
// UTF-8 without a byte-order mark, every LF written as CR LF.
QByteArray encodeTxt(const QString &text);

// The longest article that can be rewritten has 24000 characters after
// entity stripping: at most 96 KB of UTF-8 even in four-byte characters, a
// few hundred with generous entities. A .txt file beyond this cap cannot be
// rewritten whatever it holds, so it is not read further.
inline constexpr qint64 kMaxTxtBytes = qint64(4) * 1024 * 1024;

// Whole-file read of one article; only regular files (after following links)
// are articles, and reading never blocks on a pipe or a device. Throws
// FileTooLargeError for a .txt over kMaxTxtBytes; FileError for anything
// that is not a regular file, a missing or unreadable file and a .docx that
// is not a document; EncodingError for a .txt that is neither UTF-8 nor GBK.
QString readArticle(const QString &path, ArticleKind kind);

// Writes one result. The bytes go to a temporary file beside the target that
// is renamed into place only when every byte reached the disk, so the target
// is never seen half-written or empty, a failed write (a full disk, a file
// size limit) leaves no file, and two writers of one name never interleave
// (the later rename wins). Throws FileError.
void writeArticle(const QString &path, ArticleKind kind, const QString &text);

// The temporary-file-and-rename write on its own (files::writeFileAtomically).
void writeFileAtomically(const QString &path, const QByteArray &bytes);

} // namespace norvex::batch
