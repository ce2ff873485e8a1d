// Cost of the work a Baidu piece does besides waiting for the network: the
// signing step on its own (reading webtrans.js and running it in the
// thread's kept script engine), the same step in a new engine for every
// piece (what each piece used to pay), and the whole local part of one piece
// (reading the translator page, signing, building the form, reading the
// translation reply).

#include "norvex/ProgramDir.h"
#include "norvex/engine/BaiduReply.h"
#include "norvex/engine/ScriptSigning.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/net/FormEncoding.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>

namespace {

const QString kGtk = QStringLiteral("320305.131321201");
const QString kToken = QStringLiteral("a1f5b3c9d2e7f8a0b4c6d1e3f5a7b9c2");

// A piece of Chinese text in lines of about 100 characters, with a
// character outside the BMP now and then.
QString piece(int length)
{
    const QString pattern = QStringLiteral("百度翻译的签名只取文本的样本，页面却很长。😀");
    QString text;
    text.reserve(length + 2);
    for (int i = 0; text.size() < length; ++i) {
        if (i > 0 && i % 100 == 0)
            text += QLatin1Char('\n');
        text += pattern.at(i % pattern.size());
    }
    return text;
}

// A translator page of the real one's size (about 150 KB of markup and
// script), with token and gtk in the middle.
QString translatorPage()
{
    QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>百度翻译</title>\n");
    const QString filler = QStringLiteral("<div class=\"trans-input-wrap\"><span>翻译 translate</span></div>\n");
    for (int i = 0; i < 1000; ++i)
        page += filler;
    page += QStringLiteral("<script>window['common'] = {\n    token: '%1',\n    systime: '1700000000000'\n};\n"
                           "window.gtk = '%2';\n</script>\n")
                .arg(kToken, kGtk);
    for (int i = 0; i < 1000; ++i)
        page += filler;
    return page + QStringLiteral("</html>\n");
}

// The service's reply for a piece: one passage per line.
QByteArray translationReply(const QString &text)
{
    QJsonArray data;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        data.append(
            QJsonObject{{QStringLiteral("dst"), QStringLiteral("Translated: ") + line}, {QStringLiteral("src"), line}});
    const QJsonObject transResult{{QStringLiteral("data"), data},
                                  {QStringLiteral("from"), QStringLiteral("zh")},
                                  {QStringLiteral("to"), QStringLiteral("en")}};
    return QJsonDocument(QJsonObject{{QStringLiteral("trans_result"), transResult}}).toJson(QJsonDocument::Compact);
}

void BM_GenerateSign(benchmark::State &state)
{
    const norvex::engine::BaiduClient client(piece(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(client.generateSign(kGtk));
}
BENCHMARK(BM_GenerateSign)->Arg(30)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_GenerateSignInFreshEngine(benchmark::State &state)
{
    QFile file(norvex::resourcePath(QStringLiteral("webtrans.js")));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read webtrans.js");
        return;
    }
    const QString script = norvex::engine::baidu::substituteGtk(QString::fromUtf8(file.readAll()), kGtk);
    const QString text = piece(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::engine::signWithScriptInFreshEngine(script, text));
}
BENCHMARK(BM_GenerateSignInFreshEngine)->Arg(30)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_PieceWithoutNetwork(benchmark::State &state)
{
    namespace baidu = norvex::engine::baidu;
    const QString text = piece(static_cast<int>(state.range(0)));
    const norvex::engine::BaiduClient client(text);
    const QByteArray page = translatorPage().toUtf8();
    const QByteArray langReply = R"({"error":0,"msg":"success","lan":"zh"})";
    const QByteArray reply = translationReply(text);
    for (auto _ : state) {
        baidu::checkReplyUtf8(page, QStringLiteral("page"));
        const QString token = baidu::scrapeToken(page).value();
        const QString sign = client.generateSign(baidu::scrapeGtk(page).value());
        const QString lan = baidu::parseLangDetect(langReply);
        const QByteArray form =
            norvex::net::formEncode(baidu::translationForm(lan, baidu::targetLanguage(lan), text, sign, token));
        benchmark::DoNotOptimize(form);
        benchmark::DoNotOptimize(baidu::parseTranslation(reply));
    }
    state.SetBytesProcessed(state.iterations() * (page.size() + reply.size()));
}
BENCHMARK(BM_PieceWithoutNetwork)->Arg(100)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The script engine wants an application object; the program folder is
    // a temporary one holding the shipped script, as beside the program.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QFile::copy(QStringLiteral(NORVEX_SOURCE_RESOURCES "/webtrans.js"),
                                       dir.filePath(QStringLiteral("webtrans.js")))) {
        std::cerr << "cannot set up a program folder with webtrans.js\n";
        return EXIT_FAILURE;
    }
    norvex::setProgramDir(dir.path());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
