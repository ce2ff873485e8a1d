// A batch whose Google web endpoint refuses every request (429 and the
// "unusual traffic" page) against one whose order leaves the web endpoint
// out: 100 articles of mode AI2 without its pause, served by the token-free
// endpoint of the loopback stand-in. The run passes the refusing endpoint
// over after its first two blocked pieces, so the first batch costs the
// second's time plus those few refused requests, not three tries a piece.
// The retry rule waits nothing here: its back-off (2 s, 4 s by default) is
// spent once per run on the two pieces, and would only hide what is measured.

#include "norvex/batch/BatchWorker.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/Modes.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/OfflineBackEnds.h"
#include "norvex/test/ScopedEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using norvex::engine::Backend;

constexpr int kArticles = 100;

void BM_BatchWithRefusingWebEndpoint(benchmark::State &state)
{
    const bool webInOrder = state.range(0) != 0;
    norvex::test::GoogleStandIn google;
    const auto environment = google.useForGoogle();
    const norvex::test::ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8());
    norvex::test::GoogleStandIn::Fault refuseWeb;
    refuseWeb.webOnly = true;
    google.setFault(refuseWeb);
    norvex::engine::RunSettings settings;
    settings.network.retry = norvex::net::RetryRule{2, 0s, 60s};
    settings.engines.googleOrder =
        webInOrder ? QVector<Backend>{Backend::web, Backend::gtx} : QVector<Backend>{Backend::gtx};
    norvex::engine::Mode mode = norvex::engine::modeByName(QStringLiteral("AI2"));
    mode.batchPause = 0ms;

    std::size_t webRequests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir source;
        QTemporaryDir output;
        for (int i = 0; i < kArticles; ++i) {
            QFile file(source.path() + QStringLiteral("/%1.txt").arg(i));
            const QByteArray bytes = QStringLiteral("第%1篇文章，春天来了。").arg(i).toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                state.SkipWithError("cannot write the articles");
                break;
            }
        }
        google.clearRequests();
        auto worker = std::make_unique<norvex::batch::BatchWorker>(
            mode, QStringList{QString()}, QStringList{QString()},
            norvex::batch::BatchWorker::Folders{source.path(), output.path()}, [settings] { return settings; });
        state.ResumeTiming();
        worker->start();
        if (!worker->wait(600'000))
            state.SkipWithError("the batch did not end within ten minutes");
        state.PauseTiming();
        webRequests = 0;
        for (const auto &request : google.requests())
            webRequests += request.rawQuery.startsWith("client=webapp") ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["web_requests"] = static_cast<double>(webRequests);
}
BENCHMARK(BM_BatchWithRefusingWebEndpoint)
    ->ArgName("web_in_order")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    norvex::test::keepAlternativeBackEndsOffline();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
