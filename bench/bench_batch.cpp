// The batch worker's own costs, apart from the network: comparing the two
// folder listings, reading and writing articles one after another, and
// reading a document's main part at the limits the reader accepts.
//
// The pending list must stay linear: 100,000 names in each folder take well
// under a second. Reading and writing many articles must not make the
// process grow: the worker holds one article at a time, so the resident size
// after thousands of articles equals the size after the first few. The
// worst main part the .docx reader still accepts (attributes up to its cap)
// costs about a second; the look that enforces the caps adds a small part
// to an ordinary part's reading. Writing the longest article back inside a
// copy of its document (its paragraphs matched, the part read three times
// over, the package rebuilt by libzip) stays in the tens of milliseconds.

#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/Docx.h"
#include "norvex/batch/DocxInPlace.h"
#include "norvex/batch/PendingList.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <random>

namespace {

using namespace norvex::batch;

// A field of /proc/self/status in KiB: "VmRSS" (resident now) or "VmHWM" (peak).
long statusKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void BM_PendingNames(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    QStringList source;
    QStringList output;
    source.reserve(count);
    output.reserve(count);
    for (int i = 0; i < count; ++i) {
        source << QStringLiteral("第%1篇文章.txt").arg(i);
        // Half the output names match a source name, half do not.
        output << QStringLiteral("第%1篇文章.txt").arg(i % 2 == 0 ? i : count + i);
    }
    std::mt19937 random(7);
    std::shuffle(output.begin(), output.end(), random);

    qsizetype pending = 0;
    for (auto _ : state) {
        const QStringList result = pendingNames(source, output);
        pending = result.size();
        benchmark::DoNotOptimize(pending);
    }
    state.counters["pending"] = static_cast<double>(pending);
    state.counters["names_per_second"] =
        benchmark::Counter(static_cast<double>(2 * count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PendingNames)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// range(0): 0 for .txt, 1 for .docx. Each iteration reads and writes every
// article of a folder, as a run would with an instant pipeline.
void BM_ArticleReadWrite(benchmark::State &state)
{
    const bool docx = state.range(0) == 1;
    const ArticleKind kind = docx ? ArticleKind::docx : ArticleKind::txt;
    const QString extension = docx ? QStringLiteral(".docx") : QStringLiteral(".txt");
    constexpr int articles = 100;

    QTemporaryDir source;
    QTemporaryDir output;
    QString text;
    while (text.size() < 20000)
        text += QStringLiteral("这是一段用来测试批量写作的文字，包含标点和 English words。\n");
    QStringList names;
    for (int i = 0; i < articles; ++i) {
        names << QStringLiteral("%1%2").arg(i).arg(extension);
        writeArticle(source.filePath(names.last()), kind, text);
    }

    const auto processAll = [&] {
        for (const QString &name : std::as_const(names)) {
            const QString article = readArticle(source.filePath(name), kind);
            writeArticle(output.filePath(name), kind, article);
        }
    };
    // One pass first, so the allocator and the libraries are warmed up.
    processAll();
    const long settledKib = statusKib("VmRSS");

    for (auto _ : state)
        processAll();

    const long finalKib = statusKib("VmRSS");
    state.counters["rss_after_first_pass_kib"] = static_cast<double>(settledKib);
    state.counters["rss_at_end_kib"] = static_cast<double>(finalKib);
    state.counters["rss_growth_kib"] = static_cast<double>(finalKib - settledKib);
    state.counters["peak_rss_kib"] = static_cast<double>(statusKib("VmHWM"));
    state.counters["articles_per_second"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ArticleReadWrite)->ArgName("docx")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A document as Word writes the longest article (24,000 characters in 1,200
// paragraphs with their properties), with a picture of 4 MiB beside it.
QByteArray longestDocument()
{
    QByteArray body;
    for (int i = 0; i < 1200; ++i)
        body += "<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00A1\"><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr>"
                "<w:b/></w:rPr><w:t>" +
                QStringLiteral("第%1段春天来了花都开了。").arg(i, 4, 10, QLatin1Char('0')).toUtf8() +
                "</w:t></w:r><w:r><w:t>" + QStringLiteral("鸟儿在唱歌。").toUtf8() + "</w:t></w:r></w:p>";
    const QByteArray xml =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
        "</w:body></w:document>";
    const QByteArray picture(4 * 1024 * 1024, '\x5a');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_file_add(archive, "word/document.xml",
                 zip_source_buffer(archive, xml.constData(), static_cast<zip_uint64_t>(xml.size()), 0), 0);
    zip_file_add(archive, "word/media/image1.png",
                 zip_source_buffer(archive, picture.constData(), static_cast<zip_uint64_t>(picture.size()), 0), 0);
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray out(static_cast<int>(stat.size), Qt::Uninitialized);
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

void BM_DocxRewriteInPlace(benchmark::State &state)
{
    const QByteArray package = longestDocument();
    const QString text = docx::textFromBytes(package);
    const QString rewrite = QString(text).replace(QStringLiteral("春天"), QStringLiteral("春季"));
    for (auto _ : state) {
        const docx::InPlaceResult result = docx::rewritePackage(package, text, rewrite);
        if (result.loss)
            state.SkipWithError("the formatting was not kept");
        benchmark::DoNotOptimize(result.bytes);
    }
}
BENCHMARK(BM_DocxRewriteInPlace)->Unit(benchmark::kMillisecond);

} // namespace

// An ordinary main part of about 8 MiB: many short paragraphs with the
// attributes Word writes.
void BM_DocxOrdinaryPart(benchmark::State &state)
{
    QByteArray body;
    while (body.size() < 8 * 1024 * 1024)
        body += "<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00A1\" w:rsidP=\"00B2\"><w:pPr><w:spacing w:before=\"0\" "
                "w:after=\"120\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"SimSun\" w:eastAsia=\"SimSun\"/></w:rPr>"
                "<w:t "
                "xml:space=\"preserve\">\xe6\x98\xa5\xe5\xa4\xa9\xe6\x9d\xa5\xe4\xba\x86\xe3\x80\x82</w:t></w:r></w:p>";
    const QByteArray xml =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
        "</w:body></w:document>";
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::batch::docx::textFromDocumentXml(xml));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * xml.size());
}
BENCHMARK(BM_DocxOrdinaryPart)->Unit(benchmark::kMillisecond);

// One element with as many attributes as the cap lets through (the reader's
// work grows with their square).
void BM_DocxMostAttributesAccepted(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    QByteArray tag = "<w:p";
    for (int i = 0; i < count; ++i)
        tag += " w:a" + QByteArray::number(i) + "=\"1\"";
    const QByteArray xml =
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + tag +
        "/></w:body></w:document>";
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::batch::docx::textFromDocumentXml(xml));
}
BENCHMARK(BM_DocxMostAttributesAccepted)->Arg(9990)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
