#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace norvex::batch::docx {

// No part of a document is unpacked beyond this many bytes: a small archive
// can declare, or really hold, gigabytes of zeros.
inline constexpr qint64 kMaxPartSize = qint64(64) * 1024 * 1024;

// Real documents nest a few dozen elements deep (nested tables, content
// controls, fields); the XML reader's memory grows with the nesting, and a
// few kilobytes of archive can unpack to millions of levels.
inline constexpr int kMaxElementDepth = 1000;

// The XML reader's work on attributes grows with the square of their number
// per element; this caps the sum of those squares over the main part. Real
// documents stay far below (a paragraph has about ten attributes; a whole
// document sums to a few million at most); the cap keeps a hostile part at
// about a second of work.
inline constexpr qint64 kMaxAttributeCost = qint64(100) * 1000 * 1000;

// The text of the main document part (word/document.xml): each paragraph's
// text in document order, each followed by one LF. The README's section
// "Word documents (.docx)" says what counts as text. Throws FileError for a file that is not a readable
// .docx (not a zip, no main part, an encrypted entry, a part over the size
// cap, malformed XML, nesting over kMaxElementDepth, attributes over
// kMaxAttributeCost, a document type declaration) and for a path that is not
// a regular file (never blocking on a pipe or a device).
QString readText(const QString &path, qint64 maxPartSize = kMaxPartSize);
QString textFromBytes(const QByteArray &archive, qint64 maxPartSize = kMaxPartSize);

// The main document part as stored in a whole archive held in memory, read
// under the same checks as textFromBytes() but not parsed. Throws FileError.
QByteArray documentXmlFromBytes(const QByteArray &archive, qint64 maxPartSize = kMaxPartSize);

// Text of a main document part's XML alone (no archive). Throws FileError,
// with the same caps as readText().
QString textFromDocumentXml(const QByteArray &xml);

// A new document holding one paragraph with the whole text; LF (and CR LF or
// a lone CR) become line breaks inside the paragraph, tabs become tab stops.
// Characters XML 1.0 does not allow are dropped. Throws FileError.
QByteArray build(const QString &text);

// The word/document.xml that build() stores.
QByteArray documentXml(const QString &text);

} // namespace norvex::batch::docx
