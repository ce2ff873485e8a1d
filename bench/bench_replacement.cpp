// The replacement list runs over every rewrite result, up to the 24000
// characters of the longest article a pipeline accepts, with as many pairs as
// a user cares to type. Each pair must cost time in proportion to the text.

#include "norvex/engine/Replacement.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

using norvex::engine::applyReplacements;

constexpr int articleLength = 24000;

// Chinese prose with ASCII words, blanks and an emoji now and then, so that
// the terms below occur throughout the text.
QString article(int length)
{
    const QString sentence = QStringLiteral("人工智能写作助手可以帮助我们快速完成文章, AI rewrite 的效果😀很好。\n");
    QString text;
    text.reserve(length + sentence.size());
    while (text.size() < length)
        text += sentence;
    text.truncate(length);
    return text;
}

// count pairs: mostly words that occur (some many times), a few that never
// do, pairs of two empty texts, and one empty term that inserts before every
// character near the end of the list.
void buildPairs(int count, QStringList &searchTerms, QStringList &replacements)
{
    const QStringList words{QStringLiteral("人工智能"), QStringLiteral("写作"),      QStringLiteral("文章"),
                            QStringLiteral("AI"),       QStringLiteral("的"),        QStringLiteral(" "),
                            QStringLiteral("😀"),        QStringLiteral("不存在的词")};
    for (int i = 0; i < count; ++i) {
        if (i == count - 2) {
            searchTerms << QString();
            replacements << QStringLiteral("|");
        } else if (i % 25 == 24) {
            searchTerms << QString();
            replacements << QString();
        } else {
            // Each word is turned into a tagged form and back again later, so
            // the text keeps its size and every pair finds work to do.
            const QString &word = words.at((i / 2) % words.size());
            const QString tagged = QStringLiteral("<%1>").arg(i / 2);
            if (i % 2 == 0) {
                searchTerms << word;
                replacements << tagged + word;
            } else {
                searchTerms << tagged;
                replacements << QString();
            }
        }
    }
}

void BM_ArticleWithPairs(benchmark::State &state)
{
    const QString text = article(static_cast<int>(state.range(0)));
    QStringList searchTerms;
    QStringList replacements;
    buildPairs(static_cast<int>(state.range(1)), searchTerms, replacements);
    for (auto _ : state) {
        QString result = applyReplacements(text, searchTerms, replacements);
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0));
    state.counters["chars"] = static_cast<double>(state.range(0));
    state.counters["pairs"] = static_cast<double>(state.range(1));
}
// The 24000-character article with 200 pairs is the case that matters (well
// under 10 ms); the rising lengths show the cost grows linearly with the text.
BENCHMARK(BM_ArticleWithPairs)
    ->Args({articleLength, 200})
    ->Args({3000, 200})
    ->Args({6000, 200})
    ->Args({12000, 200})
    ->Args({48000, 200})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The hardest single pair: a one-letter term that matches at every position,
// and the empty term that inserts at every position.
void BM_DenseSinglePair(benchmark::State &state)
{
    const int length = static_cast<int>(state.range(0));
    const QString text(length, QLatin1Char('a'));
    const QStringList searchTerms{state.range(1) == 0 ? QStringLiteral("a") : QString()};
    const QStringList replacements{QStringLiteral("bc")};
    for (auto _ : state) {
        QString result = applyReplacements(text, searchTerms, replacements);
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(length);
    state.SetLabel(state.range(1) == 0 ? "term matching everywhere" : "empty term");
}
BENCHMARK(BM_DenseSinglePair)
    ->ArgsProduct({{6000, 24000, 96000}, {0}})
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_DenseSinglePair)
    ->ArgsProduct({{6000, 24000, 96000}, {1}})
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
