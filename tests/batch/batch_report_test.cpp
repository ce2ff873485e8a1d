// The report of a batch run: its cells and lines, and the file a real run
// against the Google stand-in leaves, read back by Python's csv module as a
// spreadsheet program would read it.

#include "ReportPart.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/BatchWorker.h"
#include "norvex/batch/BatchReport.h"
#include "norvex/batch/Docx.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Originality.h"
#include "norvex/test/BatchRuns.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/TempProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

namespace norvex::batch {
namespace {

using namespace std::chrono_literals;
using test::GoogleStandIn;

// Reads a whole file. A file that cannot be opened yields the bytes "<missing>" rather than an
// empty array, so comparing it with expected report bytes fails visibly instead of matching an
// empty expectation.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces any earlier content. The ASSERT macros inside a void helper return only from this
// helper, so the calling test goes on after a failed write and shows the failure later, through
// its own checks.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The report is read back by a CSV reader that shares no code with ours.
bool pythonInstalled()
{
    // findExecutable searches PATH. An empty result makes each test that reads the report skip
    // instead of fail.
    return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
}

// The rows of a CSV file as Python's csv module reads them after the
// byte-order mark is stripped; a missing mark is reported as a row of its own.
std::vector<QStringList> rowsReadByPython(const QString &path)
{
    // The script looks for the UTF-8 byte-order mark first. With the mark, rows starts empty and
    // the three mark bytes are dropped before decoding. Without it, rows already holds a marker
    // row, so every size check that follows is off by one and fails. newline='' lets csv keep a
    // quoted line break inside its cell, so "cannot connect\nto host" stays one cell.
    const QString script = QStringLiteral(R"(
import csv, json, sys
data = open(sys.argv[1], 'rb').read()
rows = [] if data.startswith(b'\xef\xbb\xbf') else [['<no byte-order mark>']]
text = data[3:].decode('utf-8') if not rows else data.decode('utf-8')
import io
rows += list(csv.reader(io.StringIO(text, newline='')))
sys.stdout.write(json.dumps(rows))
)");
    // The script goes in through -c and the report path becomes sys.argv[1]. The answer is one
    // JSON array of rows, each row an array of strings.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    // These are EXPECT checks, not ASSERT ones, so a timeout or a script error still falls through
    // to parsing. Output that is empty or not JSON parses to an empty array, and the caller's
    // row-count checks then report the failure.
    EXPECT_TRUE(python.waitForFinished(30000)) << "python3 did not answer";
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.push_back(cells);
    }
    return rows;
}

// The report's thirteen columns in order. The tests index rows by position: 0 file name, 2 result,
// 3 failure reason, 4 source characters, 5 rewrite characters, 6 originality, 7 kept, 8
// eight-character overlap, 9 protected terms, 10 services, 11 seconds, 12 note.
const QStringList kHeader{QStringLiteral("文件名"),    QStringLiteral("模式"),        QStringLiteral("结果"),
                          QStringLiteral("失败原因"),  QStringLiteral("原文字数"),    QStringLiteral("改写字数"),
                          QStringLiteral("原创度(%)"), QStringLiteral("保留原文(%)"), QStringLiteral("8字重合(%)"),
                          QStringLiteral("保护词"),    QStringLiteral("服务"),        QStringLiteral("用时(秒)"),
                          QStringLiteral("备注")};

// A cell is quoted, with inner quotes doubled, when it holds a comma, quote, LF or CR. A cell
// starting with =, +, -, @, tab or CR first gets a leading apostrophe, and quoting then applies to
// the prefixed text: "=a,b" becomes "'=a,b" in quotes. A full-width comma or equals sign, or an =
// later in the text, triggers neither rule.
TEST(BatchReportCells, QuoteWhatWouldBreakTheLine)
{
    const struct {
        const char *text;
        const char *cell;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"", ""},
        {"a,b.txt", "\"a,b.txt\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"中文，全角逗号", "中文，全角逗号"},
        // What a spreadsheet would run as a formula becomes text.
        {"=cmd|' -C calc'!A0.txt", "'=cmd|' -C calc'!A0.txt"},
        {"+1.txt", "'+1.txt"},
        {"-2.txt", "'-2.txt"},
        {"@SUM(1).txt", "'@SUM(1).txt"},
        {"\tx.txt", "'\tx.txt"},
        {"\rx.txt", "\"'\rx.txt\""},
        {"=a,b", "\"'=a,b\""},
        {"a=b-c", "a=b-c"},
        {"＝全角.txt", "＝全角.txt"},
    };
    // The raw text is streamed after the check so that a failing case names itself.
    for (const auto &c : cases)
        EXPECT_EQ(csvCell(QString::fromUtf8(c.text)), QString::fromUtf8(c.cell)) << c.text;
}

TEST(BatchReportFile, NameServicesAndExactBytes)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    // The default name carries the moment as eight zero-padded date digits, a dash and six time
    // digits, read from the QDateTime passed in, not from the clock.
    EXPECT_EQ(BatchReport::defaultFileName(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
              QStringLiteral("NorvexAI-报告-20260102-030405.csv"));
    using engine::modeByName;
    // Each mode's services are listed in the order its pipeline calls them, so AI1 and AI3 differ
    // only in that order.
    EXPECT_EQ(engine::modeServices(modeByName(QStringLiteral("AI1"))), QStringLiteral("Google, 百度"));
    EXPECT_EQ(engine::modeServices(modeByName(QStringLiteral("AI2"))), QStringLiteral("Google"));
    EXPECT_EQ(engine::modeServices(modeByName(QStringLiteral("AI3"))), QStringLiteral("百度, Google"));
    EXPECT_EQ(engine::modeServices(modeByName(QStringLiteral("AI4"))), QStringLiteral("大模型"));

    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    // Constructing with a file path creates the file at once. An empty problem() means it could be
    // opened for writing.
    BatchReport report(path);
    EXPECT_TRUE(report.problem().isEmpty());
    // With no written row there is nothing to average, so the optional is empty rather than zero.
    EXPECT_FALSE(report.averageOriginalityTenths());

    // One figures value is reused for both written rows; only originality changes before the
    // second append.
    engine::OriginalityFigures figures;
    figures.rewriteCharacters = 20;
    figures.originalityTenths = 625;
    figures.keptTenths = 375;
    figures.containmentTenths = 500;
    // The fields, by position: name, mode, result, reason, source characters (optional), figures
    // (optional), services, seconds, note, then protected occurrences held and kept. Column 9
    // shows kept/held, so 3 and 3 gives "3/3" and 12 and 11 gives "11/12". Seconds are printed to
    // one decimal, and 1.25 becomes "1.3".
    report.append({QStringLiteral("a,\"b\".txt"),
                   QStringLiteral("AI1"),
                   BatchReport::resultWritten,
                   {},
                   16,
                   figures,
                   QStringLiteral("Google, 百度"),
                   1.25,
                   {},
                   3,
                   3});
    // 1000 tenths prints as "100.0". The later rows copy the same figures but pass nullopt
    // instead, so their figure columns stay empty.
    figures.originalityTenths = 1000;
    report.append({QStringLiteral("c.docx"),
                   QStringLiteral("AI1"),
                   BatchReport::resultWritten,
                   {},
                   3,
                   figures,
                   QStringLiteral("Google, 百度"),
                   0.04,
                   QStringLiteral("floor, below；保护词未保留：诺维科技"),
                   12,
                   11});
    // A failed row keeps its source count (5) but has no figures, so columns 5 to 9 are empty. Its
    // reason holds a line break and is therefore quoted.
    report.append({QStringLiteral("d.txt"),
                   QStringLiteral("AI1"),
                   BatchReport::resultFailed,
                   QStringLiteral("cannot connect\nto host"),
                   5,
                   std::nullopt,
                   QStringLiteral("Google, 百度"),
                   2,
                   {},
                   0,
                   0});
    // A nullopt source count leaves column 4 empty. Compare the blank row below, where 0 prints as
    // "0".
    report.append({QStringLiteral("e.txt"),
                   QStringLiteral("AI1"),
                   BatchReport::resultTooLong,
                   {},
                   std::nullopt,
                   std::nullopt,
                   QStringLiteral("Google, 百度"),
                   0,
                   {},
                   0,
                   0});
    report.append({QStringLiteral("f.txt"),
                   QStringLiteral("AI1"),
                   BatchReport::resultBlank,
                   {},
                   0,
                   std::nullopt,
                   QStringLiteral("Google, 百度"),
                   0,
                   {},
                   0,
                   0});

    // Written as each row came: the bytes are there before the report is gone.
    const QByteArray expected =
        QByteArray("\xEF\xBB\xBF") +
        QStringLiteral(
            "文件名,模式,结果,失败原因,原文字数,改写字数,原创度(%),保留原文(%),8字重合(%),保护词,服务,用时(秒),备注\r\n"
            "\"a,\"\"b\"\".txt\",AI1,写入,,16,20,62.5,37.5,50.0,3/3,\"Google, 百度\",1.3,\r\n"
            "c.docx,AI1,写入,,3,20,100.0,37.5,50.0,11/12,\"Google, 百度\",0.0,\"floor, "
            "below；保护词未保留：诺维科技\"\r\n"
            "d.txt,AI1,失败,\"cannot connect\nto host\",5,,,,,,\"Google, 百度\",2.0,\r\n"
            "e.txt,AI1,过长,,,,,,,,\"Google, 百度\",0.0,\r\n"
            "f.txt,AI1,空白,,0,,,,,,\"Google, 百度\",0.0,\r\n")
            .toUtf8();
    // The file is read while report is still alive, so each append must already have reached the
    // disk. The byte-order mark comes first and every line ends in CR LF.
    EXPECT_EQ(readBytes(path), expected);
    // Only resultWritten rows are written. failedCount takes both failed and too-long rows but not
    // blank ones, so five rows give 2 and 2.
    EXPECT_EQ(report.writtenCount(), 2);
    EXPECT_EQ(report.failedCount(), 2); // failed and too long
    // (62.5 + 100.0) / 2 = 81.25: half away from zero.
    EXPECT_EQ(report.averageOriginalityTenths(), std::optional<int>(813));

    // Python sees six rows: the header and five rows. The line break inside d.txt's reason stays
    // in row 3's cell instead of splitting the row.
    const std::vector<QStringList> rows = rowsReadByPython(path);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], kHeader);
    EXPECT_EQ(rows[1][0], QStringLiteral("a,\"b\".txt"));
    EXPECT_EQ(rows[3][3], QStringLiteral("cannot connect\nto host"));
}

TEST(BatchReportFile, TwoRunsInOneSecondKeepTwoReports)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    const QTemporaryDir dir;
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
    // Given a folder and a moment, the report names itself inside that folder. The second finds
    // the first's file already there and adds "-2" before the extension.
    BatchReport first(dir.path(), when);
    BatchReport second(dir.path(), when);
    EXPECT_TRUE(first.problem().isEmpty());
    EXPECT_TRUE(second.problem().isEmpty());
    EXPECT_EQ(first.path(), dir.filePath(QStringLiteral("NorvexAI-报告-20260102-030405.csv")));
    EXPECT_EQ(second.path(), dir.filePath(QStringLiteral("NorvexAI-报告-20260102-030405-2.csv")));
    first.append({QStringLiteral("a.txt"),
                  QStringLiteral("AI2"),
                  BatchReport::resultBlank,
                  {},
                  0,
                  std::nullopt,
                  QStringLiteral("Google"),
                  0,
                  {},
                  0,
                  0});
    // The header is written at construction, so a report with no rows still reads as one row, and
    // first has one more.
    EXPECT_EQ(rowsReadByPython(first.path()).size(), 2u);
    EXPECT_EQ(rowsReadByPython(second.path()).size(), 1u);

    // A folder that does not exist cannot hold the default name, and that shows only in problem().
    BatchReport nowhere(dir.filePath(QStringLiteral("missing")), when);
    EXPECT_FALSE(nowhere.problem().isEmpty());
}

TEST(BatchReportFile, AFolderThatCannotHoldItIsAProblemNotAFailure)
{
    const QTemporaryDir dir;
    // The constructor does not create the missing folder; it records a problem instead of
    // throwing.
    BatchReport report(dir.filePath(QStringLiteral("missing/r.csv")));
    EXPECT_FALSE(report.problem().isEmpty());
    report.append({QStringLiteral("a.txt"),
                   QStringLiteral("AI2"),
                   BatchReport::resultWritten,
                   {},
                   1,
                   engine::OriginalityFigures{},
                   QStringLiteral("Google"),
                   0,
                   {},
                   0,
                   0});
    // Counts keep growing even though no bytes can be written, so the run's totals stay right.
    EXPECT_EQ(report.writtenCount(), 1);
}

// ---- A real run --------------------------------------------------------------

std::vector<BatchEvent> runToEnd(BatchWorker &worker)
{
    // The log is attached before start so that no event sent early is missed. The run gets two
    // minutes before the check fails.
    const test::BatchEventLog log(worker);
    worker.start();
    EXPECT_TRUE(test::finishRun(worker, std::chrono::minutes(2))) << "the run did not end";
    return log.events;
}

// AI2 with no pause between articles, so a run over several articles ends quickly.
engine::Mode quickGoogleMode()
{
    engine::Mode mode = engine::modeByName(QStringLiteral("AI2"));
    mode.batchPause = 0ms;
    return mode;
}

class BatchReportRun : public ::testing::Test {
protected:
    QString src(const QString &name) const { return m_source.filePath(name); }
    QString out(const QString &name) const { return m_output.filePath(name); }

    test::TempProgramDir m_programDir;
    QTemporaryDir m_source;
    QTemporaryDir m_output;
    GoogleStandIn m_google;
    // Declared after m_google, so it is initialised from an already built object and, by reverse
    // destruction order, destroyed before it.
    const GoogleStandIn::Environment m_env = m_google.useForGoogle();
};

TEST_F(BatchReportRun, RowsMatchTheArticlesAndTheirFigures)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    // The stand-in wraps each piece ("ZH(EN(EN(...)))"); the replacement
    // list changes every 的, so that the figures differ from article to article.
    const QString longText = QStringLiteral("我们的花园里有很多美丽的花朵，春天的时候它们一起开放，非常好看。");
    // The source folder holds three articles to write, one blank one, one over the limit, one
    // whose bytes decode as no text, and a .jpg that the run treats as no article.
    writeBytes(src(QStringLiteral("长文.txt")), longText.toUtf8());
    writeBytes(src(QStringLiteral("短.txt")), QStringLiteral("春天").toUtf8());
    writeBytes(src(QStringLiteral("文档,逗号.docx")),
               docx::build(QStringLiteral("第一段没有那个字，只有很长很长的一句话。\n第二段的内容。")));
    writeBytes(src(QStringLiteral("空白.txt")), "  \r\n");
    writeBytes(src(QStringLiteral("太长.txt")), QByteArray(24001, 'x'));
    writeBytes(src(QStringLiteral("坏.txt")), "\xff\xfe\xfd");
    writeBytes(src(QStringLiteral("图片.jpg")), "no article");

    // The replacement list maps 的 to 地, and the settings come from the current settings each time
    // they are asked for.
    BatchWorker worker(quickGoogleMode(), {QStringLiteral("的")}, {QStringLiteral("地")},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
    const std::vector<BatchEvent> events = runToEnd(worker);
    ASSERT_FALSE(events.empty());
    const BatchEvent &end = events.back();
    // The last event must be the end; it carries the report path, any report problem and the
    // counts checked below.
    ASSERT_EQ(end.kind, BatchEvent::Kind::end);

    // One report beside the articles, named for the moment of the run.
    const QStringList reports = QDir(m_output.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    // The name holds only digits where the moment goes, since the real run time is unknown here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^NorvexAI-报告-\\d{8}-\\d{6}\\.csv$")).match(reports[0]).hasMatch())
        << reports[0].toStdString();
    EXPECT_EQ(end.reportPath, out(reports[0]));
    EXPECT_TRUE(end.reportProblem.isEmpty());

    const std::vector<QStringList> rows = rowsReadByPython(end.reportPath);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], kHeader);

    // Every article event has its row, in the same order, and nothing else does.
    std::vector<QString> eventNames;
    // Each article event except skipped has a row; end and skipped events do not. The loop keeps
    // the event order for the check below.
    for (const BatchEvent &event : events)
        if (event.kind != BatchEvent::Kind::end && event.kind != BatchEvent::Kind::skipped)
            eventNames.push_back(event.name);
    // One row per article event, plus the header.
    ASSERT_EQ(rows.size(), eventNames.size() + 1);
    std::map<QString, QStringList> byName;
    for (size_t i = 1; i < rows.size(); ++i) {
        // Every row has all thirteen cells, even when most are empty, and the rows follow the
        // event order.
        ASSERT_EQ(rows[i].size(), kHeader.size()) << rows[i].join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rows[i][0], eventNames[i - 1]);
        EXPECT_EQ(rows[i][1], QStringLiteral("AI2"));
        EXPECT_EQ(rows[i][9], QString()) << "no protected terms";
        EXPECT_EQ(rows[i][10], QStringLiteral("Google"));
        // Seconds always have exactly one decimal, such as "0.0".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d$")).match(rows[i][11]).hasMatch());
        byName[rows[i][0]] = rows[i];
    }

    // Written articles: the figures of the source file against the file written.
    int originalitySum = 0;
    // The figures are computed again by scoring the source file against the file written. A row
    // must match its own article's figures.
    for (const char *name : {"长文.txt", "短.txt", "文档,逗号.docx"}) {
        SCOPED_TRACE(name);
        const QString fileName = QString::fromUtf8(name);
        const ArticleKind kind = articleKind(fileName);
        const engine::OriginalityFigures figures =
            engine::scoreOriginality(readArticle(src(fileName), kind), readArticle(out(fileName), kind));
        const QStringList &row = byName.at(fileName);
        EXPECT_EQ(row[2], QStringLiteral("写入"));
        EXPECT_EQ(row[3], QString());
        EXPECT_EQ(row[4], QString::number(figures.sourceCharacters));
        EXPECT_EQ(row[5], QString::number(figures.rewriteCharacters));
        EXPECT_EQ(row[6], engine::percentText(figures.originalityTenths));
        EXPECT_EQ(row[7], engine::percentText(figures.keptTenths));
        EXPECT_EQ(row[8], engine::percentText(figures.containmentTenths));
        // The sum is in tenths, for the average checked at the end.
        originalitySum += figures.originalityTenths;
    }
    // The three differ, so a row mixed up with another shows.
    EXPECT_NE(byName.at(QStringLiteral("长文.txt"))[6], byName.at(QStringLiteral("短.txt"))[6]);
    // The two-character article scores 100.0, so it differs from the long one.
    EXPECT_EQ(byName.at(QStringLiteral("短.txt"))[6], QStringLiteral("100.0"));

    EXPECT_EQ(byName.at(QStringLiteral("空白.txt"))[2], QStringLiteral("空白"));
    EXPECT_EQ(byName.at(QStringLiteral("太长.txt"))[2], QStringLiteral("过长"));
    EXPECT_EQ(byName.at(QStringLiteral("太长.txt"))[4], QStringLiteral("24001"));
    // The too-long row gives its character count and, in the reason column, the count against the
    // limit.
    EXPECT_EQ(byName.at(QStringLiteral("太长.txt"))[3], QStringLiteral("24001 字，超过上限 24000 字"))
        << "a too-long row says why";
    // The undecodable article fails with a non-empty reason and no figures.
    const QStringList &failed = byName.at(QStringLiteral("坏.txt"));
    EXPECT_EQ(failed[2], QStringLiteral("失败"));
    EXPECT_FALSE(failed[3].isEmpty());
    EXPECT_EQ(failed[6], QString());
    // The .jpg has no row at all.
    EXPECT_EQ(byName.count(QStringLiteral("图片.jpg")), 0u);

    // The end's counts are the report's rows, in the words the window and
    // the command line show them.
    std::map<QString, int> rowsByResult;
    // A tally of the result column must agree with the end event's counts.
    for (size_t i = 1; i < rows.size(); ++i)
        ++rowsByResult[rows[i][2]];
    EXPECT_EQ(rowsByResult, (std::map<QString, int>{{QStringLiteral("写入"), 3},
                                                    {QStringLiteral("失败"), 1},
                                                    {QStringLiteral("过长"), 1},
                                                    {QStringLiteral("空白"), 1}}));
    EXPECT_EQ(end.writtenCount, 3);
    EXPECT_EQ(end.failedCount, 1);
    EXPECT_EQ(end.tooLongCount, 1);
    EXPECT_EQ(end.blankCount, 1);
    EXPECT_EQ(end.skippedCount, 1);
    // countsLine words the end in Chinese by default; false gives English.
    EXPECT_EQ(countsLine(end), QStringLiteral("写入 3 篇，失败 1 篇，过长 1 篇，空白 1 篇，非文章 1 个"));
    EXPECT_EQ(countsLine(end, false), QStringLiteral("3 written, 1 failed, 1 too long, 1 blank, 1 not articles"));
    // The average of three tenths values rounded to the nearest: a sum of 2000 gives (4000 + 3) /
    // 6 = 667, and 666.67 rounds to 667.
    EXPECT_EQ(end.averageOriginalityTenths, (2 * originalitySum + 3) / 6);
    EXPECT_EQ(
        reportLine(end),
        QStringLiteral("平均原创度 %1%，报告 %2").arg(engine::percentText(end.averageOriginalityTenths), reports[0]));
}

// Names a spreadsheet would take for formulas, read back as a spreadsheet
// reads the file: no cell of any row starts like a formula, and each name
// is the article's behind its quote.
TEST_F(BatchReportRun, NoCellStartsLikeAFormula)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    // Each name starts with one of the characters a spreadsheet reads as the start of a formula;
    // each has a plain article.
    const QStringList names{QStringLiteral("=HYPERLINK(\"evil\").txt"),
                            QStringLiteral("+1.txt"),
                            QStringLiteral("-cmd.txt"),
                            QStringLiteral("@SUM(A1).txt"),
                            QStringLiteral("\tTab.txt"),
                            QStringLiteral("\rCr.txt")};
    for (const QString &name : names)
        writeBytes(src(name), "春天来了。");
    // A failing article whose name starts with = checks that failed rows get the prefix too.
    writeBytes(src(QStringLiteral("=坏.txt")), "\xff\xfe");
    BatchWorker worker(quickGoogleMode(), {QString()}, {QString()},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
    const std::vector<BatchEvent> events = runToEnd(worker);
    ASSERT_FALSE(events.empty());
    const std::vector<QStringList> rows = rowsReadByPython(events.back().reportPath);
    // Six written rows, one failed row and the header.
    ASSERT_EQ(rows.size(), static_cast<size_t>(names.size()) + 2);
    QStringList shownNames;
    for (size_t i = 1; i < rows.size(); ++i) {
        for (const QString &cell : rows[i]) {
            // Python returns cells unquoted, so the first character is what a spreadsheet would
            // see. Apostrophe-prefixed cells pass, including "'\rCr.txt".
            EXPECT_FALSE(!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front())) << cell.toStdString();
        }
        ASSERT_TRUE(rows[i][0].startsWith(QLatin1Char('\''))) << rows[i][0].toStdString();
        // Dropping the apostrophe must give back the exact file name.
        shownNames.append(rows[i][0].mid(1));
    }
    QStringList expected = names;
    expected.append(QStringLiteral("=坏.txt"));
    // The listing order is not fixed, so both lists are sorted before the comparison.
    std::sort(shownNames.begin(), shownNames.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shownNames, expected);
}

TEST_F(BatchReportRun, ReportElsewhereAndNoReportWithoutArticles)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    writeBytes(src(QStringLiteral("a.txt")), "甲乙丙");
    const QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("我的报告.csv"));
    {
        BatchWorker worker(quickGoogleMode(), {QString()}, {QString()},
                           BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
        // The report goes to a chosen path outside the output folder.
        worker.setReportPath(chosen);
        const std::vector<BatchEvent> events = runToEnd(worker);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().reportPath, chosen);
        EXPECT_EQ(rowsReadByPython(chosen).size(), 2u);
        // Filtering reports out of the output listing changes nothing, so no report was left
        // beside the articles.
        EXPECT_EQ(withoutReports(QDir(m_output.path()).entryList(QDir::Files)),
                  QDir(m_output.path()).entryList(QDir::Files));
    }
    {
        // Nothing pending now: no report, and the end says so.
        BatchWorker worker(quickGoogleMode(), {QString()}, {QString()},
                           BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
        // a.txt is already in the output folder, so nothing is pending: the only event is the end,
        // and no report is created.
        const std::vector<BatchEvent> events = runToEnd(worker);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events.back().reportPath.isEmpty());
        // -1 stands for no average when there are no rows.
        EXPECT_EQ(events.back().averageOriginalityTenths, -1);
        EXPECT_TRUE(QDir(m_output.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
    }
    {
        // A report that cannot be written does not stop the run.
        writeBytes(src(QStringLiteral("b.txt")), "丁戊");
        BatchWorker worker(quickGoogleMode(), {QString()}, {QString()},
                           BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
        // A path inside a folder that does not exist.
        worker.setReportPath(elsewhere.filePath(QStringLiteral("no/such/folder.csv")));
        const std::vector<BatchEvent> events = runToEnd(worker);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, BatchEvent::Kind::written);
        EXPECT_TRUE(events[1].reportPath.isEmpty());
        EXPECT_FALSE(events[1].reportProblem.isEmpty());
        EXPECT_EQ(events[1].writtenCount, 1);
        // The end's report line says the report could not be written, while the article still
        // counts as written.
        EXPECT_TRUE(reportLine(events[1]).contains(QStringLiteral("报告未能写入")));
    }
}

// The floor: a result less original than asked is marked; with a retry mode
// the article is rewritten once more and the more original result kept.
QString freshWording(const QString &, const engine::RewriteContext &)
{
    // Returns the same fixed text whatever the input, so it shares no sentence with the article.
    // sameWording returns its input unchanged.
    return QStringLiteral("这是一段完全不同的文字，和原来的文章没有任何相同的句子。");
}

QString sameWording(const QString &text, const engine::RewriteContext &)
{
    return text;
}

TEST_F(BatchReportRun, TheFloorMarksAndRetries)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    const QString longText = QStringLiteral("我们的花园里有很多美丽的花朵，春天的时候它们一起开放。");
    // What AI2 writes for this article with m_google's default replies, as a single piece.
    const QString wrapped = QStringLiteral("ZH(EN(EN(%1)))").arg(longText);
    // Two ad hoc modes whose pipelines are the functions above, with no pause. They serve as retry
    // modes, and the notes name them.
    const engine::Mode fresh{QStringLiteral("新写法"), QString(), {}, &freshWording, 0ms, {}};
    const engine::Mode same{QStringLiteral("原样"), QString(), {}, &sameWording, 0ms, {}};
    const struct {
        const char *what;
        std::optional<engine::Mode> retry;
        QString written;
        bool belowFloor;
        QString note;
    } cases[] = {
        {"marked only", std::nullopt, wrapped, true, QStringLiteral("低于下限 50.0%")},
        {"a more original retry is kept", fresh, freshWording(longText, {}), false,
         QStringLiteral("采用 新写法 重写结果")},
        {"a retry no more original is dropped", same, wrapped, true,
         QStringLiteral("原样 重写未更原创，保留第一次结果；低于下限 50.0%")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh output folder for each case; otherwise the article written by the earlier case
        // would no longer be pending.
        const QTemporaryDir output;
        writeBytes(src(QStringLiteral("长.txt")), longText.toUtf8());
        writeBytes(src(QStringLiteral("短.txt")), QStringLiteral("春天来了。").toUtf8());
        BatchWorker worker(quickGoogleMode(), {QString()}, {QString()},
                           BatchWorker::Folders{m_source.path(), output.path()}, &norvex::settings::currentSettings);
        // A floor of 500 tenths, which the notes print as 50.0%, with the case's retry mode or
        // none.
        worker.setOriginalityFloor({500, c.retry});
        const std::vector<BatchEvent> events = runToEnd(worker);
        // Two written events and the end.
        ASSERT_EQ(events.size(), 3u);
        for (const BatchEvent &event : events) {
            if (event.kind == BatchEvent::Kind::written) {
                // Only the long article can fall below the floor; the short one scores 100.0 and
                // is never marked.
                EXPECT_EQ(event.belowFloor, event.name == QStringLiteral("长.txt") && c.belowFloor)
                    << event.name.toStdString();
            }
        }
        // The written file holds whichever result was kept.
        EXPECT_EQ(readArticle(output.filePath(QStringLiteral("长.txt")), ArticleKind::txt), c.written);
        std::map<QString, QStringList> byName;
        for (const QStringList &row : rowsReadByPython(events.back().reportPath))
            byName[row[0]] = row;
        ASSERT_EQ(byName.count(QStringLiteral("长.txt")), 1u);
        // Column 12 is the note, which says whether the result was marked, replaced or kept.
        EXPECT_EQ(byName.at(QStringLiteral("长.txt"))[12], c.note);
        // Originality is scored against the result that was kept, not against the first try.
        EXPECT_EQ(byName.at(QStringLiteral("长.txt"))[6],
                  engine::percentText(engine::scoreOriginality(longText, c.written).originalityTenths));
        EXPECT_EQ(byName.at(QStringLiteral("短.txt"))[12], QString()) << "100 % original: nothing to do";
    }
}

// Protected terms: the column counts the occurrences each article held and
// kept; a term no way through could keep is named in the note, on the
// written event and in the end's counts.
TEST_F(BatchReportRun, ProtectedTermsHaveTheirColumnAndALostOneItsNote)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    // The stand-in renames 诺维 and repeats an article's second placeholder in
    // either form, so the second term of an article can be kept by no way through.
    m_google.setRenames({{QStringLiteral("诺维"), QStringLiteral("诺威")},
                         {QStringLiteral("ZX1Q"), QStringLiteral("ZX1Q ZX1Q")},
                         {QStringLiteral("{{1}}"), QStringLiteral("{{1}}{{1}}")}});
    // This article holds 美的 twice and 诺维科技 once, three occurrences in all. Losing 诺维科技 leaves 2
    // kept, shown as "2/3".
    writeBytes(src(QStringLiteral("两个.txt")), QStringLiteral("美的和诺维科技合作，美的很高兴。").toUtf8());
    writeBytes(src(QStringLiteral("一个.txt")), QStringLiteral("诺维科技发布新品。").toUtf8());
    writeBytes(src(QStringLiteral("没有.txt")), QStringLiteral("春天来了。").toUtf8());
    BatchWorker worker(quickGoogleMode(), {QString()}, {QString()},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, [] {
                           engine::RunSettings settings = norvex::settings::currentSettings();
                           settings.protection.terms = QStringList{QStringLiteral("诺维科技"), QStringLiteral("美的")};
                           return settings;
                       });
    const std::vector<BatchEvent> events = runToEnd(worker);
    ASSERT_FALSE(events.empty());
    std::map<QString, QStringList> lostByEvent;
    for (const BatchEvent &event : events) {
        if (event.kind == BatchEvent::Kind::written)
            lostByEvent[event.name] = event.lostTerms;
    }
    // Only the article holding both terms loses one, and that term is named on its written event.
    EXPECT_EQ(lostByEvent, (std::map<QString, QStringList>{{QStringLiteral("两个.txt"), {QStringLiteral("诺维科技")}},
                                                           {QStringLiteral("一个.txt"), {}},
                                                           {QStringLiteral("没有.txt"), {}}}));
    // 诺维科技 survives in the single-term article even though m_google renames 诺维.
    EXPECT_EQ(readArticle(out(QStringLiteral("一个.txt")), ArticleKind::txt),
              QStringLiteral("ZH(EN(EN(诺维科技发布新品。)))"));
    // In the two-term article 诺维科技 reaches the file renamed, while both occurrences of 美的 stay.
    EXPECT_EQ(readArticle(out(QStringLiteral("两个.txt")), ArticleKind::txt),
              QStringLiteral("ZH(EN(EN(美的和诺威科技合作，美的很高兴。)))"));

    const BatchEvent &end = events.back();
    ASSERT_EQ(end.kind, BatchEvent::Kind::end);
    EXPECT_EQ(end.lostTermsCount, 1);
    // The lost-terms clause follows the written count. Zero counts for too long, blank and
    // not-article are left out here, while "failed 0" stays.
    EXPECT_EQ(countsLine(end), QStringLiteral("写入 3 篇，其中 1 篇有保护词未保留，失败 0 篇"));
    EXPECT_EQ(countsLine(end, false), QStringLiteral("3 written, 1 of them with protected terms lost, 0 failed"));
    std::map<QString, QStringList> byName;
    for (const QStringList &row : rowsReadByPython(end.reportPath))
        byName[row[0]] = row;
    // The header row, keyed by its first cell, plus three articles.
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName.at(QStringLiteral("两个.txt"))[9], QStringLiteral("2/3"));
    EXPECT_EQ(byName.at(QStringLiteral("两个.txt"))[12], QStringLiteral("保护词未保留：诺维科技"));
    EXPECT_EQ(byName.at(QStringLiteral("一个.txt"))[9], QStringLiteral("1/1"));
    EXPECT_EQ(byName.at(QStringLiteral("一个.txt"))[12], QString());
    // An article holding no protected term shows an empty cell, not "0/0".
    EXPECT_EQ(byName.at(QStringLiteral("没有.txt"))[9], QString()) << "it held none";
}

// Closing the program in the middle of an article: the rows so far are
// whole, and the abandoned article has its row.
TEST_F(BatchReportRun, AnAbandonedRunLeavesAValidReport)
{
    if (!pythonInstalled())
        GTEST_SKIP() << "python3 is not installed (as under Wine): it reads the report";
    writeBytes(src(QStringLiteral("a.txt")), "甲");
    engine::Mode mode = quickGoogleMode();
    // An hour's pause keeps the run waiting after the article's requests until the abort.
    mode.batchPause = 1h;
    BatchWorker worker(mode, {QString()}, {QString()}, BatchWorker::Folders{m_source.path(), m_output.path()},
                       &norvex::settings::currentSettings);
    worker.start();
    // Three requests are what AI2 sends for one article, so the article is done with the network
    // when abort is called.
    ASSERT_TRUE(m_google.waitForRequests(3));
    worker.abort();
    QElapsedTimer timer;
    timer.start();
    // qWait keeps the event loop running while polling, for at most 30 seconds.
    while (!worker.isFinished() && timer.elapsed() < 30000)
        QTest::qWait(5);
    ASSERT_TRUE(worker.isFinished());
    const QStringList reports = QDir(m_output.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const std::vector<QStringList> rows = rowsReadByPython(out(reports[0]));
    // The header and one row for the abandoned article, whose result is 停止.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], QStringLiteral("a.txt"));
    EXPECT_EQ(rows[1][2], QStringLiteral("停止"));
}

} // namespace
} // namespace norvex::batch
