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

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QVector<RewritePiece> cutForRewriting(const QString &article, int maxLength)
{
    // Paragraphs and the breaks between them: a break is a run of line
    // ends with any white space among them.
    struct Paragraph {
        QString text;
        QString breakAfter;
    };
    QVector<Paragraph> paragraphs;
    const QStringView text(article);
    QString leading;
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')))
        leading += text[i++];
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        qsizetype next = end;
        while (next < text.size() && text[next].isSpace())
            ++next;
        // White space that ends the article belongs to the break, not to a piece.
        paragraphs.append({text.mid(i, end - i).toString(), text.mid(end, next - end).toString()});
        i = next;
    }

    QVector<RewritePiece> pieces;
    RewritePiece current{leading, {}};
    qsizetype currentLength = 0;
    const auto flush = [&] {
        if (!isBlank(current.text))
            pieces.append(current);
        else if (!pieces.isEmpty())
            pieces.last().separatorAfter += current.text + current.separatorAfter;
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
    if (!current.text.isEmpty() || !current.separatorAfter.isEmpty())
        flush();
    return pieces;
}

} // namespace norvex::engine
