#include "norvex/Errors.h"
#include "norvex/engine/GoogleClient.h"
#include "norvex/engine/GoogleToken.h"
#include "norvex/engine/GoogleRoundTrip.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <iostream>
#include <streambuf>

namespace {

// A 24000-character article: Chinese text with some ASCII and a character
// outside the BMP now and then, so every byte-count branch is taken.
QString article(int length)
{
    const QString pattern = QStringLiteral("伪原创文章的长度，Google translate 😀。\n");
    const QVector<uint> units = pattern.toUcs4();
    QVector<uint> out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(units[i % units.size()]);
    return QString::fromUcs4(out.constData(), out.size());
}

// Swallows the splitters' console lines while a benchmark runs.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

class QuietConsole {
public:
    QuietConsole() : m_previous(std::cout.rdbuf(&m_null)) {}
    ~QuietConsole() { std::cout.rdbuf(m_previous); }
    QuietConsole(const QuietConsole &) = delete;
    QuietConsole &operator=(const QuietConsole &) = delete;

private:
    NullBuffer m_null;
    std::streambuf *m_previous;
};

// The pieces, or none for a text the splitting refuses: the refusal's cost is measured too.
template <typename Split> QStringList splitOrRefuse(const Split &split)
{
    try {
        return split();
    } catch (const norvex::OverLengthError &) {
        return {};
    }
}

void BM_GetTk(benchmark::State &state)
{
    const QString text = article(static_cast<int>(state.range(0)));
    const norvex::engine::GoogleToken token(norvex::config::TokenKey{406398, 2087938574});
    for (auto _ : state)
        benchmark::DoNotOptimize(token.tokenFor(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetTk)->Arg(1200)->Arg(24000);

void BM_ContentLens(benchmark::State &state)
{
    const QString text = article(static_cast<int>(state.range(0)));
    const QuietConsole quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(splitOrRefuse([&] { return norvex::engine::splitForGoogle(text, QString()); }));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 24000 is the longest text that is still split; 24001 is refused.
BENCHMARK(BM_ContentLens)->Arg(24000)->Arg(24001);

void BM_ContentLens1(benchmark::State &state)
{
    const QString text = article(static_cast<int>(state.range(0)));
    const QuietConsole quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(splitOrRefuse([&] { return norvex::engine::splitForBaidu(text); }));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 20000 is split in five pieces; 24000 is over the limit and refused.
BENCHMARK(BM_ContentLens1)->Arg(20000)->Arg(24000);

void BM_StripEntities(benchmark::State &state)
{
    const QString text = article(static_cast<int>(state.range(0))) + QStringLiteral("&amp; &nbsp;x&#12288;");
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::engine::stripEntities(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StripEntities)->Arg(24000);

// A Google reply of about the given size in bytes: segments of a sentence
// each, with the usual extra elements, as the endpoint sends them. The
// largest stands at the reply cap; peak memory stays near the reply and its
// text (the reader keeps no tree), which `/usr/bin/time -v` shows.
QByteArray googleReply(qsizetype bytes)
{
    const QByteArray segment =
        R"(["这是翻译后的一句话，长度适中。","This is one translated sentence of middling length.",null,null,3,null,null,[[]],[[["9d0b7bd0e4d2fc3ab5f6e1c5a3b2c0d1","en_zh_2021q4.md"]]]],)";
    QByteArray reply = "[[";
    while (reply.size() + segment.size() < bytes - 32)
        reply += segment;
    reply += R"(["end",null]],null,"en"])";
    return reply;
}

void BM_ParseGoogleReply(benchmark::State &state)
{
    const QByteArray reply = googleReply(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::engine::parseGoogleReply(reply, "application/json; charset=utf-8"));
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_ParseGoogleReply)->Arg(20'000)->Arg(1'000'000)->Arg(16 * 1024 * 1024 - 64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
