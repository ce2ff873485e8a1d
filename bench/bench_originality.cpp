// Scoring a rewrite runs after every single rewrite and for every article of a
// batch, up to the 24000 characters of the longest article a pipeline accepts:
// it must stay in the milliseconds, in proportion to the two lengths.

#include "norvex/engine/Originality.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using norvex::engine::keptRanges;
using norvex::engine::scoreOriginality;

constexpr int articleLength = 24000;

// Chinese prose from a few thousand common characters, with an emoji and a
// line break now and then.
QString sourceArticle(int length)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> character(0x4E00, 0x4E00 + 3000);
    std::uniform_int_distribution<int> kind(0, 99);
    QString text;
    while (text.size() < length) {
        const int k = kind(random);
        if (k == 0)
            text += QStringLiteral("😀");
        else if (k == 1)
            text += QChar(u'\n');
        else
            text += QChar(character(random));
    }
    return text;
}

// About a fifth of the characters changed, so that runs of every length occur.
QString rewriteOf(const QString &source)
{
    std::mt19937 random(11);
    std::bernoulli_distribution change(0.2);
    QString text = source;
    for (int i = 0; i < text.size(); ++i)
        if (!text.at(i).isSurrogate() && change(random))
            text[i] = QChar(0x4E00 + static_cast<int>(random() % 3000));
    return text;
}

void BM_ScoreOriginality(benchmark::State &state)
{
    const QString source = sourceArticle(static_cast<int>(state.range(0)));
    const QString rewrite = rewriteOf(source);
    for (auto _ : state)
        benchmark::DoNotOptimize(scoreOriginality(source, rewrite));
}
BENCHMARK(BM_ScoreOriginality)->Arg(articleLength / 4)->Arg(articleLength)->Unit(benchmark::kMillisecond);

// Marking the kept runs in both texts for the side-by-side view.
void BM_KeptRangesBothWays(benchmark::State &state)
{
    const QString source = sourceArticle(articleLength);
    const QString rewrite = rewriteOf(source);
    for (auto _ : state) {
        benchmark::DoNotOptimize(keptRanges(source, rewrite));
        benchmark::DoNotOptimize(keptRanges(rewrite, source));
    }
}
BENCHMARK(BM_KeptRangesBothWays)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
