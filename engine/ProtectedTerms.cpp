/*
 * Masks protected terms in an article (typed terms and, optionally, numbers, dates, addresses and
 * Latin words) by swapping each distinct term for one private-use character, then carries those
 * placeholders through a text service and back. The constructor builds the masked text and the
 * placeholder tables. dressed turns placeholders into numbered tokens of one PlaceholderForm, and
 * undressed checks the answer's tokens against the piece, throwing PlaceholderLostError on any
 * mismatch. askedKeeping tries forms in turn, and servedGivingUp retries with lost placeholders
 * written back as plain terms. restored puts the terms back into the final text while tallying
 * losses, which kept and lostTerms report.
 */
#include "norvex/engine/ProtectedTerms.h"

#include "norvex/engine/HopRunner.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace norvex::engine {
namespace {

// The private-use characters that stand for terms in a masked text; those
// the article holds itself are passed over.
constexpr char16_t kFirstPlaceholder = 0xE000;
// With kFirstPlaceholder this bounds the pool to 6400 private-use code units of the Basic
// Multilingual Plane, fewer those the article already contains, so that is the most distinct terms
// one article can mask.
constexpr char16_t kLastPlaceholder = 0xF8FF;

// Found occurrences, before the overlaps are resolved.
struct Span {
    int start = 0;
    int length = 0;
};

const QVector<QRegularExpression> &numberAndDatePatterns()
{
    // Full-width digits count as digits: articles pasted from web pages hold them.
    static const QString digit = QStringLiteral("[0-9０-９]");
    // Built once on first call and shared. Only the patterns written with %1 accept full-width
    // digits; the dash-separated date and the clock time take ASCII digits only.
    static const QVector<QRegularExpression> patterns{
        // 2026年12月17日, 2026年12月, 12月17号
        QRegularExpression(QStringLiteral("%1{2,4}\\s*年\\s*%1{1,2}\\s*月(?:\\s*%1{1,2}\\s*[日号])?").arg(digit)),
        QRegularExpression(QStringLiteral("%1{1,2}\\s*月\\s*%1{1,2}\\s*[日号]").arg(digit)),
        // 2026-12-17, 2026/12/17, 2026.12.17
        QRegularExpression(QStringLiteral("[0-9]{4}[-/.][0-9]{1,2}[-/.][0-9]{1,2}")),
        // 8:30, 08:30:15, 8点30分
        QRegularExpression(QStringLiteral("[0-9]{1,2}[:：][0-9]{2}(?:[:：][0-9]{2})?")),
        QRegularExpression(QStringLiteral("%1{1,2}\\s*[点时](?:\\s*%1{1,2}\\s*分)?").arg(digit)),
        // A number with its sign of money, its magnitude, percent sign and unit:
        // ¥1,299, 3.5万元, 25%, 1.5亿美元, 12个月, 500ml.
        QRegularExpression(
            QStringLiteral("[¥￥$€£]?%1+(?:[,，][0-9]{3})*(?:[.．]%1+)?(?:[%％‰]|[十百千万亿]+)?"
                           "(?:美元|欧元|港元|人民币|元|块|分钟|小时|秒|天|周|个月|月|年|岁|公里|千米|厘米|毫米|米|"
                           "千克|公斤|克|吨|斤|毫升|升|平方米|平米|亩|倍|次|人|家|台|件|个|项|"
                           "GB|MB|KB|TB|kg|km|cm|mm|ml|℃)?")
                .arg(digit)),
    };
    return patterns;
}

const QVector<QRegularExpression> &urlAndLatinPatterns()
{
    static const QVector<QRegularExpression> patterns{
        // An address runs to the first blank, bracket, quote or Chinese character.
        QRegularExpression(QStringLiteral("(?:https?://|www\\.)[^\\s<>\"'“”‘’（）()\\[\\]{}\\x{3000}-\\x{303F}"
                                          "\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]+")),
        QRegularExpression(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+")),
        // Words and codes in Latin letters: X-2000, iPhone15, Wi-Fi.
        QRegularExpression(QStringLiteral("[A-Za-z0-9]*[A-Za-z][A-Za-z0-9]*(?:[-_.+/][A-Za-z0-9]+)*")),
    };
    return patterns;
}

// Appends one span per match of every pattern; spans from different patterns may overlap, which
// the constructor resolves. A match made only of trailing punctuation, or still longer than
// kMaxTermLength after trimming, is dropped.
void addMatches(const QString &text, const QVector<QRegularExpression> &patterns, QVector<Span> *spans)
{
    for (const QRegularExpression &pattern : patterns) {
        QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            int length = match.capturedLength();
            // A sentence's own full stop or comma after an address is not part of it.
            while (length > 0 && QStringLiteral(".,;:!?").contains(text[match.capturedStart() + length - 1]))
                --length;
            if (length > 0 && length <= TermProtection::kMaxTermLength)
                spans->append({match.capturedStart(), length});
        }
    }
}

const QRegularExpression &formPattern(PlaceholderForm form)
{
    // One to five digits are captured; undressed and preview also check the number against the
    // size of m_order, whose index a token stands for.
    static const QRegularExpression code(QStringLiteral("ZX([0-9]{1,5})Q"));
    static const QRegularExpression braces(QStringLiteral("\\{\\{([0-9]{1,5})\\}\\}"));
    return form == PlaceholderForm::code ? code : braces;
}

QString formToken(PlaceholderForm form, int number)
{
    // Example: number 3 gives ZX3Q in the code form and {{3}} in the braces form, each matched by
    // formPattern for the same form.
    return form == PlaceholderForm::code ? QStringLiteral("ZX%1Q").arg(number) : QStringLiteral("{{%1}}").arg(number);
}

bool isHan(QChar c)
{
    return c.script() == QChar::Script_Han;
}

} // namespace

bool TermProtection::isEmpty() const
{
    return !numbersAndDates && !urlsAndLatin && usableTerms(terms).isEmpty();
}

// Keeps terms trimmed and in typed order, dropping empty, over-long and repeated ones, and stops
// once kMaxTerms are kept, so later terms are ignored. Example: " A ", "A", "" gives just "A".
QStringList usableTerms(const QStringList &terms)
{
    QStringList usable;
    for (const QString &typed : terms) {
        const QString term = typed.trimmed();
        if (term.isEmpty() || term.size() > TermProtection::kMaxTermLength || usable.contains(term))
            continue;
        usable.append(term);
        if (usable.size() == TermProtection::kMaxTerms)
            break;
    }
    return usable;
}

QStringList parseProtectedTerms(const QString &text)
{
    // Splits on carriage return, line feed, vertical bar, ASCII comma and full-width comma; the
    // empty pieces between adjacent separators are removed by usableTerms.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n|,，]"));
    return usableTerms(text.split(separators));
}

PlaceholderLostError::PlaceholderLostError(QSet<QChar> lost, const QStringList &terms)
    : Failure(QStringLiteral("保护词未保留：%1").arg(terms.join(QStringLiteral("、")))), m_lost(std::move(lost))
{}

ProtectedArticle::ProtectedArticle(const QString &text, const TermProtection &protection)
{
    QVector<Span> spans;
    // Terms are matched as typed: letters with a special meaning in a
    // pattern mean nothing here.
    for (const QString &term : usableTerms(protection.terms)) {
        // Searching again from at + 1 also finds overlapping occurrences, e.g. "aa" in "aaa" at 0
        // and 1; the overlap pass below keeps only the first.
        for (int at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + 1))
            spans.append({at, term.size()});
    }
    if (protection.numbersAndDates)
        addMatches(text, numberAndDatePatterns(), &spans);
    if (protection.urlsAndLatin)
        addMatches(text, urlAndLatinPatterns(), &spans);

    // The longest first, then the earliest: a term inside a longer one, or
    // overlapping it, is part of that one.
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        // Being stable, the sort keeps ties of length and start in the order found, so a typed
        // term precedes an identical pattern match and is the one chosen.
        return a.length != b.length ? a.length > b.length : a.start < b.start;
    });
    // taken marks every code unit already covered by a chosen span; a span touching any taken unit
    // is dropped whole, so chosen spans never overlap.
    QVector<bool> taken(text.size(), false);
    QVector<Span> chosen;
    for (const Span &span : std::as_const(spans)) {
        const auto from = taken.cbegin() + span.start;
        if (std::any_of(from, from + span.length, [](bool t) { return t; }))
            continue;
        std::fill(taken.begin() + span.start, taken.begin() + span.start + span.length, true);
        chosen.append(span);
    }
    // Back in text order, so the masked text is built in one left-to-right copy.
    std::sort(chosen.begin(), chosen.end(), [](const Span &a, const Span &b) { return a.start < b.start; });

    QHash<QString, QChar> placeholderOf;
    char16_t next = kFirstPlaceholder;
    int copied = 0;
    // Each distinct term text gets one placeholder shared by all its occurrences; m_order lists
    // placeholders by first appearance, and that index is the number their tokens carry.
    for (const Span &span : std::as_const(chosen)) {
        const QString term = text.mid(span.start, span.length);
        auto found = placeholderOf.constFind(term);
        if (found == placeholderOf.cend()) {
            // A private-use character the article already holds is skipped, so every placeholder
            // in the masked text stands for a term; next only grows, so none is handed out twice.
            while (next <= kLastPlaceholder && text.contains(QChar(next)))
                ++next;
            if (next > kLastPlaceholder)
                continue; // more distinct terms than placeholders: the rest stays as it is
            found = placeholderOf.insert(term, QChar(next++));
            m_terms.insert(*found, term);
            m_order.append(*found);
        }
        m_masked += QStringView(text).mid(copied, span.start - copied);
        m_masked += *found;
        copied = span.start + span.length;
        // m_counts holds how often each placeholder was written and m_held the total, the baseline
        // that restored and kept measure losses against.
        ++m_counts[*found];
        ++m_held;
    }
    m_masked += QStringView(text).mid(copied);
}

int ProtectedArticle::kept() const
{
    // Term occurrences written into the mask less those recorded as lost by givenUp or restored,
    // floored at zero.
    int lost = 0;
    for (const int count : m_lost)
        lost += count;
    return std::max(0, m_held - lost);
}

QStringList ProtectedArticle::lostTerms() const
{
    QStringList terms;
    for (const QChar placeholder : m_order) {
        if (m_lost.value(placeholder) > 0)
            terms.append(termOf(placeholder));
    }
    return terms;
}

bool ProtectedArticle::holdsPlaceholders(const QString &piece) const
{
    return std::any_of(piece.cbegin(), piece.cend(), [this](QChar c) { return m_terms.contains(c); });
}

std::optional<QString> ProtectedArticle::dressed(const QString &piece, PlaceholderForm form) const
{
    // If the piece already holds text shaped like this form's token, an answer's tokens could not
    // be told from the article's own, so this form is refused.
    if (formPattern(form).match(piece).hasMatch())
        return std::nullopt;
    QString wire;
    wire.reserve(piece.size() + 8);
    for (const QChar c : piece) {
        if (m_terms.contains(c))
            wire += formToken(form, static_cast<int>(m_order.indexOf(c)));
        else
            wire += c;
    }
    return wire;
}

QString ProtectedArticle::undressed(const QString &answer, const QString &piece, PlaceholderForm form) const
{
    QHash<QChar, int> expected;
    for (const QChar c : piece) {
        if (m_terms.contains(c))
            ++expected[c];
    }
    QSet<QChar> lost;
    // A placeholder the service sent of its own would become a term.
    for (const QChar c : answer) {
        if (m_terms.contains(c))
            lost.insert(c);
    }
    QHash<QChar, int> found;
    QString back;
    int copied = 0;
    QRegularExpressionMatchIterator matches = formPattern(form).globalMatch(answer);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const int number = match.captured(1).toInt();
        back += QStringView(answer).mid(copied, match.capturedStart() - copied);
        copied = match.capturedEnd();
        // The round trip through QString::number rejects spellings such as ZX01Q, so only the
        // exact token dressed writes is taken back.
        if (number < 0 || number >= m_order.size() || match.captured(1) != QString::number(number)) {
            // No token of ours, so made up on the way: the piece's own are suspect.
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                lost.insert(it.key());
            continue;
        }
        const QChar placeholder = m_order[number];
        ++found[placeholder];
        back += placeholder;
    }
    back += QStringView(answer).mid(copied);
    // Each placeholder must come back exactly as often as it was sent, and none that was not sent
    // may appear; a term sent twice and returned once is lost.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (found.value(it.key()) != it.value())
            lost.insert(it.key());
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!expected.contains(it.key()))
            lost.insert(it.key());
    }
    if (!lost.isEmpty()) {
        QStringList terms;
        // Terms are listed by first appearance in m_order, not in the set's unordered iteration.
        for (const QChar placeholder : m_order) {
            if (lost.contains(placeholder))
                terms.append(termOf(placeholder));
        }
        throw PlaceholderLostError(std::move(lost), terms);
    }
    return back;
}

QString ProtectedArticle::givenUp(const QString &piece, const QSet<QChar> &placeholders)
{
    QString written;
    for (const QChar c : piece) {
        // Only this article's placeholders are written out; each occurrence written counts as
        // lost, which kept subtracts.
        if (placeholders.contains(c) && m_terms.contains(c)) {
            written += termOf(c);
            ++m_lost[c];
        } else {
            written += c;
        }
    }
    return written;
}

QString ProtectedArticle::restored(const QString &result)
{
    QHash<QChar, int> found;
    for (const QChar c : result) {
        if (m_terms.contains(c))
            ++found[c];
    }
    for (const QChar placeholder : std::as_const(m_order)) {
        // Occurrences already given up are not expected again; only a further shortfall in the
        // result adds to m_lost, and extra occurrences are not counted.
        const int expected = m_counts.value(placeholder) - m_lost.value(placeholder);
        if (found.value(placeholder) < expected)
            m_lost[placeholder] += expected - found.value(placeholder);
    }
    // A translator puts blanks round a code it keeps ("ZX0Q 的"); between a
    // Chinese term and Chinese text they are not the article's.
    QString text;
    text.reserve(result.size());
    for (int i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        if (!m_terms.contains(c)) {
            text += c;
            continue;
        }
        const QString term = termOf(c);
        // Drops one space between preceding Han text and a term starting with a Han character; the
        // check below likewise skips one space after a term ending in Han before further Han text.
        if (isHan(term.front()) && text.size() >= 2 && text.back() == QLatin1Char(' ') && isHan(text[text.size() - 2]))
            text.chop(1);
        text += term;
        if (isHan(term.back()) && i + 2 < result.size() && result[i + 1] == QLatin1Char(' ') && isHan(result[i + 2]))
            ++i;
    }
    return text;
}

QSet<QChar> ProtectedArticle::placeholdersIn(const QString &piece) const
{
    QSet<QChar> placeholders;
    for (const QChar c : piece) {
        if (m_terms.contains(c))
            placeholders.insert(c);
    }
    return placeholders;
}

QString ProtectedArticle::askedKeeping(const QString &piece, const QVector<PlaceholderForm> &forms,
                                       const std::function<QString(const QString &, PlaceholderForm)> &ask) const
{
    QSet<QChar> lost;
    QStringList terms;
    // Forms are tried in the order given and the first answer whose tokens all come back is
    // returned; losses from failed forms are pooled for the error.
    for (const PlaceholderForm form : forms) {
        const std::optional<QString> wire = dressed(piece, form);
        if (!wire)
            continue;
        try {
            return undressed(ask(*wire, form), piece, form);
        } catch (const PlaceholderLostError &loss) {
            lost.unite(loss.lost());
        }
    }
    // No form could be told apart from the piece's own text: none is kept.
    if (lost.isEmpty())
        lost = placeholdersIn(piece);
    for (const QChar placeholder : m_order) {
        if (lost.contains(placeholder))
            terms.append(termOf(placeholder));
    }
    throw PlaceholderLostError(std::move(lost), terms);
}

QString ProtectedArticle::servedGivingUp(const QString &piece,
                                         const std::function<QString(const QString &, QSet<QChar> *)> &serve)
{
    QString current = piece;
    for (;;) {
        QSet<QChar> lost;
        try {
            // serve may record in lost the placeholders it failed to keep before it throws.
            return serve(current, &lost);
        } catch (...) {
            const QSet<QChar> held = placeholdersIn(current);
            // Only a piece some way through answered, and lost terms in, is
            // asked again; each time with fewer placeholders, so it ends.
            if (lost.isEmpty() || held.isEmpty() || !canFallOver(std::current_exception()))
                throw;
            // Only placeholders still in this piece count; if none reported are, every one held is
            // given up. Terms hold no placeholder characters, so each round removes at least one.
            lost.intersect(held);
            current = givenUp(current, lost.isEmpty() ? held : lost);
        }
    }
}

QString ProtectedArticle::preview(const QString &text, PlaceholderForm form) const
{
    QString shown;
    int copied = 0;
    QRegularExpressionMatchIterator matches = formPattern(form).globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const int number = match.captured(1).toInt();
        // Unlike undressed, spellings with leading zeros are accepted here, and a token with an
        // out-of-range number is left in the text as it stands.
        if (number < 0 || number >= m_order.size())
            continue;
        shown += QStringView(text).mid(copied, match.capturedStart() - copied);
        shown += termOf(m_order[number]);
        copied = match.capturedEnd();
    }
    shown += QStringView(text).mid(copied);
    QString written;
    // Raw placeholders, such as those in the masked text itself, are shown as their terms too.
    for (const QChar c : std::as_const(shown))
        written += m_terms.contains(c) ? termOf(c) : QString(c);
    return written;
}

QString ProtectedArticle::keepInstruction(PlaceholderForm form)
{
    // The example marker in the instruction is the token for number 0 in the chosen form.
    return QStringLiteral("文中形如 %1 的标记代表不可改动的专有名词，请把每个标记原样保留在原来的位置：不要翻译、"
                          "改写、拆开、删除或重复。")
        .arg(formToken(form, 0));
}

} // namespace norvex::engine
