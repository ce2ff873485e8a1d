#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <optional>

// A rewritten .docx article written inside a copy of its original: the text
// of the body's paragraphs (table cells' included) is replaced line by line,
// and everything else, every other part of the package and every other byte
// of word/document.xml, stays as it was.
namespace norvex::batch::docx {

// The whole package is held in memory to be copied (a few times over, while
// libzip builds the new one); a file larger than this is written as a new
// document instead.
inline constexpr qint64 kMaxPackageSize = qint64(128) * 1024 * 1024;

// Why a document's formatting could not be kept (its rewrite then went into
// a new document, as build() makes it).
struct FormatLoss {
    enum class Reason {
        lineCount, // the rewrite has another number of lines than the text: originalLines, rewrittenLines
        layout,    // the main part cannot be matched paragraph by paragraph (an encoding other than UTF-8,
                   // nested paragraphs, the file changed since it was read)
        tooLarge,  // the package is over kMaxPackageSize
    };
    Reason reason = Reason::layout;
    int originalLines = 0;  // lineCount: the non-blank lines of the text as read
    int rewrittenLines = 0; // lineCount: the non-blank lines of the rewrite

    friend bool operator==(const FormatLoss &, const FormatLoss &) = default;
};

// The report's and the command line's note: "格式未能保留：段落数不符（原 24
// 段，译后 23 段）".
QString formatLossNote(const FormatLoss &loss);

struct InPlaceResult {
    QByteArray bytes;               // the package to write
    std::optional<FormatLoss> loss; // set when bytes are a new document (build(rewrite))
};

// The package at sourcePath with its paragraphs' text replaced by rewrite.
// asRead is the text readText() gave for that file; the rewrite's non-blank
// lines go, in order, to the non-blank lines of the paragraphs, blank ones
// stay blank, and a paragraph's line breaks and first formatted run are
// kept. A file that can no longer be read as it was read falls back to a
// new document too. Throws FileError when the package cannot be built.
InPlaceResult rewriteInPlace(const QString &sourcePath, const QString &asRead, const QString &rewrite);

// The same on the package's bytes.
InPlaceResult rewritePackage(const QByteArray &package, const QString &asRead, const QString &rewrite);

} // namespace norvex::batch::docx
