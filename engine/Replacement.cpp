#include "norvex/engine/Replacement.h"

#include "norvex/Errors.h"

#include <cstring>

namespace norvex::engine {
namespace {

constexpr QChar asciiComma{u','};
constexpr QChar fullWidthComma{u'\uFF0C'};

// True when position pos of text falls between the two halves of a surrogate
// pair, i.e. inside one code point.
bool insideCodePoint(const QString &text, int pos)
{
    return pos > 0 && pos < text.size() && text.at(pos - 1).isHighSurrogate() && text.at(pos).isLowSurrogate();
}

// The empty search term matches before every code point and after the last
// one; a surrogate pair is one code point and is never split.
QString insertEverywhere(const QString &text, const QString &insertion)
{
    QString result;
    result.reserve(text.size() + (text.size() + 1) * insertion.size());
    const int size = text.size();
    int pos = 0;
    while (pos < size) {
        result += insertion;
        const int width =
            (text.at(pos).isHighSurrogate() && pos + 1 < size && text.at(pos + 1).isLowSurrogate()) ? 2 : 1;
        result.append(text.constData() + pos, width);
        pos += width;
    }
    result += insertion;
    return result;
}

// Next place at or after from where term occurs in text, or -1. The first
// character is looked up with Qt's vectorised search and the rest compared in
// place, which beats a general matcher for the short words users type.
int findTerm(const QString &text, const QString &term, int from)
{
    const QChar first = term.at(0);
    const int rest = term.size() - 1;
    const int last = text.size() - term.size();
    const QChar *data = text.constData();
    const QChar *tail = term.constData() + 1;
    while (from <= last) {
        const int at = text.indexOf(first, from);
        if (at < 0 || at > last)
            return -1;
        if (std::memcmp(data + at + 1, tail, static_cast<size_t>(rest) * sizeof(QChar)) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

// One pass from left to right over the original text; the output is built
// separately, so text inserted by this pair is never searched by it again.
// A match whose edge would cut a surrogate pair is not a match of whole code
// points and is skipped.
QString replaceAll(const QString &text, const QString &term, const QString &replacement)
{
    int found = findTerm(text, term, 0);
    if (found < 0)
        return text;

    QString result;
    result.reserve(text.size());
    int copied = 0;
    while (found >= 0) {
        const int end = found + term.size();
        if (insideCodePoint(text, found) || insideCodePoint(text, end)) {
            found = findTerm(text, term, found + 1);
            continue;
        }
        result.append(text.constData() + copied, found - copied);
        result += replacement;
        copied = end;
        found = findTerm(text, term, end);
    }
    result.append(text.constData() + copied, text.size() - copied);
    return result;
}

} // namespace

QStringList splitTerms(const QString &field)
{
    QStringList terms;
    int start = 0;
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c == asciiComma || c == fullWidthComma) {
            terms.append(field.mid(start, i - start));
            start = i + 1;
        }
    }
    terms.append(field.mid(start));
    return terms;
}

QString applyReplacements(const QString &text, const QStringList &searchTerms, const QStringList &replacements)
{
    // Checked before any work: a mismatch discards whatever the earlier pairs
    // would have produced, so there is no point building it.
    if (replacements.size() < searchTerms.size()) {
        const int missing = replacements.size();
        throw ReplacementMismatch(
            QStringLiteral("search term %1 (\"%2\") has no replacement: %3 search terms but only %4 replacements")
                .arg(missing + 1)
                .arg(searchTerms.at(missing))
                .arg(searchTerms.size())
                .arg(replacements.size()));
    }

    QString current = text;
    for (int i = 0; i < searchTerms.size(); ++i) {
        const QString &term = searchTerms.at(i);
        const QString &replacement = replacements.at(i);
        if (term.isEmpty()) {
            if (!replacement.isEmpty())
                current = insertEverywhere(current, replacement);
        } else {
            current = replaceAll(current, term, replacement);
        }
    }
    return current;
}

std::optional<ReplacementListProblem> checkReplacementList(const QStringList &searchTerms,
                                                           const QStringList &replacements)
{
    if (replacements.size() < searchTerms.size())
        return ReplacementListProblem{ReplacementListProblem::Kind::missingReplacement,
                                      static_cast<int>(replacements.size()) + 1};
    if (searchTerms.size() < 2)
        return std::nullopt;
    for (int i = 0; i < searchTerms.size(); ++i) {
        if (searchTerms.at(i).isEmpty() && !replacements.at(i).isEmpty())
            return ReplacementListProblem{ReplacementListProblem::Kind::emptySearchTerm, i + 1};
    }
    return std::nullopt;
}

QString describeReplacementProblem(const ReplacementListProblem &problem, const QStringList &searchTerms,
                                   const QStringList &replacements)
{
    switch (problem.kind) {
    case ReplacementListProblem::Kind::missingReplacement:
        return QStringLiteral("查找内容有 %1 项，替换内容只有 %2 项，第 %3 项没有对应的替换内容。")
            .arg(searchTerms.size())
            .arg(replacements.size())
            .arg(problem.position);
    case ReplacementListProblem::Kind::emptySearchTerm:
        return QStringLiteral("第 %1 项查找内容是空的（多了一个逗号？），它的替换内容“%2”会被插到每个字之间。")
            .arg(problem.position)
            .arg(replacements.at(problem.position - 1));
    }
    return {};
}

} // namespace norvex::engine
