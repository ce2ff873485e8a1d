#include "norvex/engine/RewritePieces.h"

#include <QStringList>

namespace norvex::engine {
namespace {

qsizetype codePointCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLowSurrogate() || i == 0 || !text[i - 1].isHighSurrogate())
            ++count;
    }
    return count;
}

// The index after `count` code points of text (or its end).
qsizetype indexAfterCodePoints(QStringView text, qsizetype count)
{
    qsizetype i = 0;
    while (i < text.size() && count > 0) {
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        --count;
    }
    return i;
}

bool endsSentence(QChar c)
{
    static const QString ends = QStringLiteral("。！？；!?;…");
    return ends.contains(c);
}

// A paragraph longer than maxLength in parts cut after sentence ends
// (closing quotes and brackets kept with their sentence).
QStringList cutParagraph(QStringView paragraph, int maxLength)
{
    static const QString closers = QStringLiteral("”’」』）)\"'");
    QStringList parts;
    while (codePointCount(paragraph) > maxLength) {
        const qsizetype limit = indexAfterCodePoints(paragraph, maxLength);
        qsizetype cut = 0;
        for (qsizetype i = 0; i < limit; ++i) {
            if (!endsSentence(paragraph[i]))
                continue;
            qsizetype after = i + 1;
            while (after < limit && closers.contains(paragraph[after]))
                ++after;
            cut = after;
        }
        if (cut == 0)
            cut = limit; // one sentence longer than a piece
        parts.append(paragraph.left(cut).toString());
        paragraph = paragraph.mid(cut);
    }
    if (!paragraph.isEmpty())
        parts.append(paragraph.toString());
    return parts;
}

} // namespace

QVector<RewritePiece> cutForRewriting(const QString &article, int maxLength)
{
    // Paragraphs and the breaks between them: a break is the white space
    // from a paragraph's last visible character to the next one's first,
    // line ends, trailing blanks and the next paragraph's indent included.
    struct Paragraph {
        QString text;
        QString breakAfter;
    };
    const QStringView text(article);
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const QString leading = text.left(i).toString();
    QVector<Paragraph> paragraphs;
    while (i < text.size()) {
        qsizetype lineEnd = i;
        while (lineEnd < text.size() && text[lineEnd] != QLatin1Char('\n') && text[lineEnd] != QLatin1Char('\r'))
            ++lineEnd;
        qsizetype textEnd = lineEnd;
        while (textEnd > i && text[textEnd - 1].isSpace())
            --textEnd;
        qsizetype next = lineEnd;
        while (next < text.size() && text[next].isSpace())
            ++next;
        paragraphs.append({text.mid(i, textEnd - i).toString(), text.mid(textEnd, next - textEnd).toString()});
        i = next;
    }

    QVector<RewritePiece> pieces;
    RewritePiece current;
    qsizetype currentLength = 0;
    const auto flush = [&] {
        if (pieces.isEmpty())
            current.before = leading;
        pieces.append(current);
        current = {};
        currentLength = 0;
    };
    for (const Paragraph &paragraph : std::as_const(paragraphs)) {
        const qsizetype length = codePointCount(paragraph.text);
        if (length > maxLength) {
            if (currentLength > 0)
                flush();
            const QStringList parts = cutParagraph(paragraph.text, maxLength);
            for (qsizetype p = 0; p < parts.size(); ++p) {
                current.text += parts[p];
                current.separatorAfter = p + 1 == parts.size() ? paragraph.breakAfter : QString();
                currentLength = codePointCount(current.text);
                flush();
            }
            continue;
        }
        if (currentLength > 0 && currentLength + codePointCount(current.separatorAfter) + length > maxLength)
            flush();
        // Paragraphs that share a piece keep their break inside it.
        current.text += current.separatorAfter + paragraph.text;
        current.separatorAfter = paragraph.breakAfter;
        currentLength = codePointCount(current.text);
    }
    if (!current.text.isEmpty())
        flush();
    return pieces;
}

} // namespace norvex::engine
