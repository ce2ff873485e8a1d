// One whole batch through the real window: folders picked with the folder
// picker, a replacement list, mode AI1 against both stand-ins, and the
// output folder checked file by file.

#include "WindowTestSupport.h"

#include "norvex/Gbk.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/Docx.h"
#include "norvex/engine/Originality.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <set>

namespace norvex::test {
namespace {

class EndToEndTest : public WindowTest {
protected:
    void SetUp() override
    {
        dir.copyResource(QStringLiteral("webtrans.js"));
        // Google's English goes to Baidu, which the real service detects as English.
        baidu.setDetectedLanguage(QStringLiteral("en"));
    }

    GoogleStandIn google;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
};

// What AI1 makes of one short article with the stand-ins' answers, after the
// window's replacement list.
QString expectedRewrite(const QString &article, const QStringList &searchTerms, const QStringList &replacements)
{
    const QString english = QStringLiteral("EN(%1)").arg(engine::stripEntities(article));
    return engine::applyReplacements(BaiduStandIn::fakeTranslation(english, QStringLiteral("zh")), searchTerms,
                                     replacements);
}

TEST_F(EndToEndTest, BatchOfTxtAndDocxArticlesInModeAI1)
{
    const QString in = dir.filePath(QStringLiteral("原文 文件夹"));
    const QString out = dir.filePath(QStringLiteral("输出"));
    ASSERT_TRUE(QDir().mkpath(in));
    ASSERT_TRUE(QDir().mkpath(out));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
    };
    write(in + QStringLiteral("/第一篇.txt"), QStringLiteral("今天天气很好。\r\n我们去公园&nbsp;散步。").toUtf8());
    write(in + QStringLiteral("/gbk.txt"), encodeGbk(QStringLiteral("这是一篇国标编码的文章")));
    write(in + QStringLiteral("/报告.docx"), batch::docx::build(QStringLiteral("第一段\n第二段")));
    write(in + QStringLiteral("/notes.md"), QByteArray("skipped, not an article"));
    // Already in the output folder: not pending, left as it is.
    write(in + QStringLiteral("/done.txt"), QByteArray("old"));
    write(out + QStringLiteral("/done.txt"), QByteArray("kept"));

    openWindow();
    pickFolder("browseSourceButton", in);
    pickFolder("browseOutputButton", out);
    EXPECT_EQ(QFileInfo(storage::readSettingsMap().value(QStringLiteral("path1"))).canonicalFilePath(),
              QFileInfo(in).canonicalFilePath());
    EXPECT_EQ(QFileInfo(storage::readSettingsMap().value(QStringLiteral("path2"))).canonicalFilePath(),
              QFileInfo(out).canonicalFilePath());

    typeInto("searchTermsEdit", QStringLiteral("ZH，EN"));
    typeInto("replacementsEdit", QStringLiteral("中,英"));
    const QStringList searchTerms{QStringLiteral("ZH"), QStringLiteral("EN")};
    const QStringList replacements{QStringLiteral("中"), QStringLiteral("英")};

    // What the window shows when the end box opens: the last progress.
    QString shownAtEnd;
    QString doneAtEnd;
    QString totalAtEnd;
    boxes.onShown([&](const app::ShownMessage &) {
        shownAtEnd = output();
        doneAtEnd = widget<QLabel>("doneCountLabel")->text();
        totalAtEnd = widget<QLabel>("totalCountLabel")->text();
    });
    click("startBatchButton");
    EXPECT_FALSE(widget<QPushButton>("startBatchButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }, std::chrono::milliseconds(60000)));

    ASSERT_EQ(boxes.messages().size(), 1u);
    const QStringList endLines = boxes.messages()[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(endLines.size(), 3) << boxes.messages()[0].text.toStdString();
    EXPECT_EQ(endLines[0], QStringLiteral("写作完成"));
    EXPECT_EQ(endLines[1], QStringLiteral("写入 3 篇，失败 0 篇，非文章 1 个")); // notes.md
    EXPECT_TRUE(widget<QPushButton>("startBatchButton")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("generateButton")->isEnabled());
    EXPECT_EQ(output(), QString());

    // Progress lists the written names newest first; the order of the
    // source listing is the file system's, so compare as a set.
    EXPECT_EQ(doneAtEnd, QStringLiteral("3"));
    EXPECT_EQ(totalAtEnd, QStringLiteral("/3")) << "the total counts articles only";
    const QStringList shownNames = shownAtEnd.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(
        std::set<QString>(shownNames.begin(), shownNames.end()),
        (std::set<QString>{QStringLiteral("第一篇.txt"), QStringLiteral("gbk.txt"), QStringLiteral("报告.docx")}));

    const struct {
        QString name;
        batch::ArticleKind kind;
    } articles[] = {
        {QStringLiteral("第一篇.txt"), batch::ArticleKind::txt},
        {QStringLiteral("gbk.txt"), batch::ArticleKind::txt},
        {QStringLiteral("报告.docx"), batch::ArticleKind::docx},
    };
    for (const auto &article : articles) {
        SCOPED_TRACE(article.name.toStdString());
        const QString source = batch::readArticle(in + QLatin1Char('/') + article.name, article.kind);
        const QString expected = expectedRewrite(source, searchTerms, replacements);
        ASSERT_FALSE(expected.contains(QStringLiteral("ZH"))); // the list was applied
        const QString path = out + QLatin1Char('/') + article.name;
        if (article.kind == batch::ArticleKind::txt) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), batch::encodeTxt(expected)); // UTF-8, CR LF
        } else {
            // One paragraph holding the whole result.
            EXPECT_EQ(batch::readArticle(path, article.kind), expected + QLatin1Char('\n'));
        }
    }

    QFile kept(out + QStringLiteral("/done.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    QStringList outputNames = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    outputNames.sort();
    // The run's report beside the articles, named in the end box with the
    // average originality of the three written.
    const QStringList reports = QDir(out).entryList({QStringLiteral("NorvexAI-报告-*.csv")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    int originalitySum = 0;
    for (const auto &article : articles)
        originalitySum +=
            engine::scoreOriginality(batch::readArticle(in + QLatin1Char('/') + article.name, article.kind),
                                     batch::readArticle(out + QLatin1Char('/') + article.name, article.kind))
                .originalityTenths;
    EXPECT_EQ(
        endLines[2],
        QStringLiteral("平均原创度 %1%，报告 %2").arg(engine::percentText((2 * originalitySum + 3) / 6), reports[0]));
    QStringList expectedNames{QStringLiteral("done.txt"), QStringLiteral("gbk.txt"), QStringLiteral("报告.docx"),
                              QStringLiteral("第一篇.txt"), reports[0]};
    expectedNames.sort();
    EXPECT_EQ(outputNames, expectedNames);
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

} // namespace
} // namespace norvex::test
