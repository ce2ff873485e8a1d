#include "norvex/engine/Originality.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace norvex::engine {
namespace {

// A text without its white space, one code point an element, with where each
// code point starts in the original UTF-16 text and how many units it takes.
struct StrippedText {
    std::u32string codePoints;
    std::vector<int> startOf;
    std::vector<int> unitsOf;
};

StrippedText stripWhiteSpace(const QString &text)
{
    StrippedText stripped;
    stripped.codePoints.reserve(static_cast<size_t>(text.size()));
    for (int i = 0; i < text.size();) {
        const bool pair = i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
        // An unpaired surrogate stays one character of its own value, as
        // codePointCount counts it.
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const int units = pair ? 2 : 1;
        // QChar::isSpace holds exactly for Unicode's White_Space: the Zs, Zl
        // and Zp categories plus the controls tab to carriage return and NEL.
        if (!QChar::isSpace(c)) {
            stripped.codePoints.push_back(c);
            stripped.startOf.push_back(i);
            stripped.unitsOf.push_back(units);
        }
        i += units;
    }
    return stripped;
}

// The edges of the automaton, (state, character) -> state, in one flat table
// with open addressing: a node-based hash map spends most of the time in the
// allocator and in cache misses.
class EdgeTable {
public:
    explicit EdgeTable(size_t most)
    {
        size_t capacity = 16;
        int bits = 4;
        while (capacity < 2 * most) {
            capacity *= 2;
            ++bits;
        }
        shift_ = 64 - bits;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }

    int find(int state, char32_t c) const
    {
        const std::uint64_t wanted = key(state, c);
        for (size_t slot = slotOf(wanted);; slot = (slot + 1) & mask_) {
            const Slot &here = slots_[slot];
            if (here.key == wanted)
                return here.target;
            if (here.key == emptyKey)
                return -1;
        }
    }

    // True when the edge is new.
    bool set(int state, char32_t c, int target)
    {
        const std::uint64_t wanted = key(state, c);
        for (size_t slot = slotOf(wanted);; slot = (slot + 1) & mask_) {
            Slot &here = slots_[slot];
            if (here.key == wanted) {
                here.target = target;
                return false;
            }
            if (here.key == emptyKey) {
                here = Slot{wanted, target};
                return true;
            }
        }
    }

private:
    static constexpr std::uint64_t emptyKey = ~std::uint64_t{0};

    static std::uint64_t key(int state, char32_t c) { return (static_cast<std::uint64_t>(state) << 32) | c; }

    size_t slotOf(std::uint64_t k) const { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 20) & mask_; }

    // Key and target side by side: one cache line per probe.
    struct Slot {
        std::uint64_t key = emptyKey;
        int target = -1;
    };

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    int shift_ = 60;
};

// The suffix automaton of one text: every substring of it is a path from the
// root, built in time linear in its length. Qt has no such structure.
class SuffixAutomaton {
public:
    explicit SuffixAutomaton(std::u32string_view text) : edges_(3 * text.size() + 1)
    {
        const size_t most = 2 * text.size() + 1;
        longest_.reserve(most);
        link_.reserve(most);
        firstLabel_.reserve(most);
        labels_.reserve(3 * text.size() + 1);
        addState(0, -1);
        for (const char32_t c : text)
            extend(c);
    }

    // For each end position i of text, the length of the longest run ending
    // at i that occurs in the automaton's text.
    std::vector<int> longestMatches(std::u32string_view text) const
    {
        std::vector<int> lengths(text.size());
        int state = 0;
        int length = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            int next = edges_.find(state, c);
            while (next < 0 && state != 0) {
                state = link_[static_cast<size_t>(state)];
                length = longest_[static_cast<size_t>(state)];
                next = edges_.find(state, c);
            }
            if (next < 0) {
                state = 0;
                length = 0;
            } else {
                state = next;
                ++length;
            }
            lengths[i] = length;
        }
        return lengths;
    }

private:
    // The labels of the edges leaving a state, chained, for cloning.
    struct Label {
        char32_t c;
        int next;
    };

    void setEdge(int state, char32_t c, int target)
    {
        if (edges_.set(state, c, target)) {
            labels_.push_back(Label{c, firstLabel_[static_cast<size_t>(state)]});
            firstLabel_[static_cast<size_t>(state)] = static_cast<int>(labels_.size()) - 1;
        }
    }

    int addState(int longest, int link)
    {
        longest_.push_back(longest);
        link_.push_back(link);
        firstLabel_.push_back(-1);
        return static_cast<int>(longest_.size()) - 1;
    }

    void extend(char32_t c)
    {
        const int current = addState(longest_[static_cast<size_t>(last_)] + 1, -1);
        int p = last_;
        while (p >= 0 && edges_.find(p, c) < 0) {
            setEdge(p, c, current);
            p = link_[static_cast<size_t>(p)];
        }
        if (p < 0) {
            link_[static_cast<size_t>(current)] = 0;
        } else {
            const int q = edges_.find(p, c);
            if (longest_[static_cast<size_t>(p)] + 1 == longest_[static_cast<size_t>(q)]) {
                link_[static_cast<size_t>(current)] = q;
            } else {
                const int clone = addState(longest_[static_cast<size_t>(p)] + 1, link_[static_cast<size_t>(q)]);
                for (int l = firstLabel_[static_cast<size_t>(q)]; l >= 0; l = labels_[static_cast<size_t>(l)].next) {
                    const char32_t label = labels_[static_cast<size_t>(l)].c;
                    setEdge(clone, label, edges_.find(q, label));
                }
                while (p >= 0 && edges_.find(p, c) == q) {
                    setEdge(p, c, clone);
                    p = link_[static_cast<size_t>(p)];
                }
                link_[static_cast<size_t>(q)] = clone;
                link_[static_cast<size_t>(current)] = clone;
            }
        }
        last_ = current;
    }

    EdgeTable edges_;
    std::vector<int> longest_;
    std::vector<int> link_;
    std::vector<int> firstLabel_;
    std::vector<Label> labels_;
    int last_ = 0;
};

// For each character of text: does it lie inside a run of at least
// keptRunLength characters that occurs in the other text? A run ending at i
// of length matches[i] is the longest one ending there, so the runs
// [i - matches[i] + 1, i] with matches[i] >= keptRunLength cover exactly the
// kept characters. Swept from the end, keeping the earliest start seen.
std::vector<bool> keptFlags(const std::vector<int> &matches)
{
    std::vector<bool> kept(matches.size(), false);
    long long earliestStart = static_cast<long long>(matches.size());
    for (size_t k = matches.size(); k-- > 0;) {
        if (matches[k] >= keptRunLength)
            earliestStart = std::min(earliestStart, static_cast<long long>(k) - matches[k] + 1);
        kept[k] = earliestStart <= static_cast<long long>(k);
    }
    return kept;
}

} // namespace

int tenthsOfPercent(long long part, long long whole)
{
    if (whole <= 0)
        return 0;
    // part * 1000 / whole rounded half away from zero (both are >= 0).
    return static_cast<int>((2 * 1000 * part + whole) / (2 * whole));
}

QString percentText(int tenths)
{
    const int magnitude = tenths < 0 ? -tenths : tenths;
    return QStringLiteral("%1%2.%3")
        .arg(tenths < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 10)
        .arg(magnitude % 10);
}

OriginalityFigures scoreOriginality(const QString &source, const QString &rewrite)
{
    const StrippedText strippedSource = stripWhiteSpace(source);
    const StrippedText strippedRewrite = stripWhiteSpace(rewrite);
    const std::u32string_view sourceText = strippedSource.codePoints;

    OriginalityFigures figures;
    figures.sourceCharacters = static_cast<int>(sourceText.size());
    figures.rewriteCharacters = static_cast<int>(strippedRewrite.codePoints.size());
    if (sourceText.empty())
        return figures;

    const std::vector<int> matches = SuffixAutomaton(strippedRewrite.codePoints).longestMatches(sourceText);
    const std::vector<bool> kept = keptFlags(matches);
    figures.keptCharacters = static_cast<int>(std::count(kept.begin(), kept.end(), true));

    // A run of 8 ending at i occurs in the rewrite exactly when the longest
    // match ending there is at least 8 long.
    std::unordered_set<std::u32string_view> seen;
    seen.reserve(sourceText.size());
    for (size_t end = containmentGramLength - 1; end < sourceText.size(); ++end) {
        const std::u32string_view gram = sourceText.substr(end + 1 - containmentGramLength, containmentGramLength);
        if (!seen.insert(gram).second)
            continue;
        ++figures.distinctGrams;
        if (matches[end] >= containmentGramLength)
            ++figures.containedGrams;
    }

    figures.keptTenths = tenthsOfPercent(figures.keptCharacters, figures.sourceCharacters);
    figures.originalityTenths = 1000 - figures.keptTenths;
    figures.containmentTenths = tenthsOfPercent(figures.containedGrams, figures.distinctGrams);
    return figures;
}

int scoredLength(const QString &text)
{
    return static_cast<int>(stripWhiteSpace(text).codePoints.size());
}

QVector<TextRange> keptRanges(const QString &text, const QString &other)
{
    const StrippedText strippedText = stripWhiteSpace(text);
    const StrippedText strippedOther = stripWhiteSpace(other);
    QVector<TextRange> ranges;
    if (strippedText.codePoints.empty() || strippedOther.codePoints.empty())
        return ranges;
    const std::vector<bool> kept =
        keptFlags(SuffixAutomaton(strippedOther.codePoints).longestMatches(strippedText.codePoints));
    for (size_t k = 0; k < kept.size();) {
        if (!kept[k]) {
            ++k;
            continue;
        }
        size_t last = k;
        while (last + 1 < kept.size() && kept[last + 1])
            ++last;
        const int start = strippedText.startOf[k];
        const int end = strippedText.startOf[last] + strippedText.unitsOf[last];
        ranges.append(TextRange{start, end - start});
        k = last + 1;
    }
    return ranges;
}

} // namespace norvex::engine
