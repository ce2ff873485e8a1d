// Start-up: splash, title, background, size, exit status, and an
// orderly end while a batch run still hangs in a request.

#include "Startup.h"
#include "WindowTestSupport.h"

#include "norvex/ProgramDir.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QRadioButton>
#include <QSplashScreen>
#include <QTextEdit>
#include <QTimer>

namespace norvex::test {
namespace {

void writePicture(const TempProgramDir &dir, const QString &name, const char *format)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    ASSERT_TRUE(image.save(dir.filePath(name), format)) << name.toStdString();
}

struct StartupSeen {
    QString splashMessage;
    bool splashHadPicture = false;
    bool splashClosedBeforeWindow = false;
    QString title;
    QSize size;
    QSize minimumSize;
    QSize maximumSize;
    bool backgroundTextured = false;
    bool iconSet = false;
    bool windowVisible = false;
};

// Runs start-up, looks at splash and window, then closes the window the way
// a user would. Returns the exit status.
int startAndClose(StartupSeen &seen)
{
    QSplashScreen *splashSeen = nullptr;
    app::StartupHooks hooks;
    hooks.splashShown = [&](QSplashScreen &splash) {
        splashSeen = &splash;
        seen.splashMessage = splash.message();
        seen.splashHadPicture = !splash.pixmap().isNull();
    };
    hooks.windowShown = [&](app::MainWindow &window) {
        seen.splashClosedBeforeWindow = splashSeen && !splashSeen->isVisible();
        seen.title = window.windowTitle();
        seen.size = window.size();
        seen.minimumSize = window.minimumSize();
        seen.maximumSize = window.maximumSize();
        const QBrush background = window.palette().brush(QPalette::Window);
        seen.backgroundTextured = background.style() == Qt::TexturePattern && !background.texture().isNull();
        seen.iconSet = window.testAttribute(Qt::WA_SetWindowIcon);
        seen.windowVisible = window.isVisible();
        QTimer::singleShot(0, &window, &QWidget::close);
    };
    return app::runApplication(*qApp, hooks);
}

TEST(StartupTest, ShowsSplashThenTheWindowAndEndsWithZero)
{
    const struct {
        const char *what;
        bool pictures;
    } cases[] = {{"pictures beside the program", true}, {"no pictures at all", false}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramDir dir;
        OfflineServices offline;
        MessageLog boxes;
        if (c.pictures) {
            writePicture(dir, QStringLiteral("splash.jpg"), "JPG");
            writePicture(dir, QStringLiteral("bg.jpg"), "JPG");
            writePicture(dir, QStringLiteral("logo.ico"), "ICO");
        }

        StartupSeen seen;
        EXPECT_EQ(startAndClose(seen), 0);

        EXPECT_EQ(seen.splashMessage, QStringLiteral("界面加载中……"));
        EXPECT_EQ(seen.splashHadPicture, c.pictures);
        EXPECT_TRUE(seen.splashClosedBeforeWindow);
        EXPECT_TRUE(seen.windowVisible);
        EXPECT_EQ(seen.title, QStringLiteral("NorvexAI批量写作助手2.6.1"));
        // No size kept from an earlier session: the form's own.
        EXPECT_EQ(seen.size, QSize(1080, 619));
        EXPECT_EQ(seen.minimumSize, QSize(1080, 540));
        EXPECT_EQ(seen.maximumSize, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        EXPECT_EQ(seen.backgroundTextured, c.pictures);
        EXPECT_EQ(seen.iconSet, c.pictures);
        EXPECT_TRUE(boxes.messages().empty());
    }
}

TEST(StartupTest, ProgramDirIsTheExecutablesFolder)
{
    TempProgramDir dir; // restores the previous program folder afterwards
    app::initProgramDir();
    EXPECT_FALSE(programDir().isEmpty());
    EXPECT_EQ(QDir(programDir()).canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

TEST(StartupTest, ClosingWhileARunHangsEndsAtOnceAndWritesNothing)
{
    TempProgramDir dir;
    OfflineServices offline;
    MessageLog boxes;
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    // Only the abort can end the hanging request this soon.
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "600");
    google.enqueue(GoogleStandIn::Reply::hang());

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    dir.writeFile(QStringLiteral("in/文章.txt"), QStringLiteral("一篇文章").toUtf8());
    storage::saveSettings({{QStringLiteral("path1"), dir.filePath(QStringLiteral("in"))},
                           {QStringLiteral("path2"), dir.filePath(QStringLiteral("out"))}});

    QElapsedTimer sinceClose;
    std::size_t runsAtClose = 0;
    app::StartupHooks hooks;
    hooks.windowShown = [&](app::MainWindow &window) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // AI2 asks Google first; the stand-in never answers.
        QTest::mouseClick(window.findChild<QRadioButton *>(QStringLiteral("modeAi2Radio")), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QAbstractButton *>(QStringLiteral("startBatchButton")), Qt::LeftButton);
        app::MainWindow *const shown = &window;
        auto *watch = new QTimer(shown);
        QObject::connect(watch, &QTimer::timeout, shown, [&, shown, watch] {
            // A box means the run ended before reaching the stand-in: close anyway.
            if (google.requestCount() == 0 && boxes.messages().empty())
                return;
            watch->stop();
            runsAtClose = shown->liveBatchRuns();
            sinceClose.start();
            // The window asks first while a run is live.
            boxes.answer({QStringLiteral("是")});
            shown->close();
        });
        watch->start(10);
    };

    EXPECT_EQ(app::runApplication(*qApp, hooks), 0);
    ASSERT_TRUE(sinceClose.isValid()) << "the run never reached the stand-in";
    EXPECT_LT(sinceClose.elapsed(), 15000);
    EXPECT_EQ(runsAtClose, 1u);
    // No article; only the run's report, whose row says the article was stopped.
    const QStringList left =
        QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral("NorvexAI-报告-"))) << left[0].toStdString();
    QFile report(dir.filePath(QStringLiteral("out/") + left[0]));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = report.readAll().split('\n');
    ASSERT_EQ(rows.size(), 3); // header, one row, nothing after the last line break
    EXPECT_TRUE(rows[1].contains(QStringLiteral(",停止,").toUtf8())) << rows[1].toStdString();
    // Only the question: an abandoned run reports nothing on the way out.
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("批量写作尚未完成，确定退出？"));
}

TEST(StartupTest, ClosingDuringASingleRewriteAbandonsItsRequestAndEndsAtOnce)
{
    TempProgramDir dir;
    OfflineServices offline;
    MessageLog boxes;
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    // Only the abort can end the hanging request this soon.
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "600");
    google.enqueue(GoogleStandIn::Reply::hang());

    QElapsedTimer sinceClose;
    bool runningAtClose = false;
    app::StartupHooks hooks;
    hooks.windowShown = [&](app::MainWindow &window) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.findChild<QTextEdit *>(QStringLiteral("inputBox"))->setPlainText(QStringLiteral("一篇文章"));
        // AI1 asks Google first; the stand-in never answers.
        QTest::mouseClick(window.findChild<QAbstractButton *>(QStringLiteral("generateButton")), Qt::LeftButton);
        app::MainWindow *const shown = &window;
        auto *watch = new QTimer(shown);
        QObject::connect(watch, &QTimer::timeout, shown, [&, shown, watch] {
            if (google.requestCount() == 0 && shown->rewriteRunning())
                return;
            watch->stop();
            runningAtClose = shown->rewriteRunning();
            sinceClose.start();
            shown->close();
        });
        watch->start(10);
    };

    EXPECT_EQ(app::runApplication(*qApp, hooks), 0);
    ASSERT_TRUE(sinceClose.isValid());
    EXPECT_TRUE(runningAtClose) << "the rewrite was over before the window closed";
    // The window is gone by now, its rewrite's thread joined; the stand-in
    // would have held the request for ten minutes.
    EXPECT_LT(sinceClose.elapsed(), 2000);
    EXPECT_EQ(google.requestCount(), 1u);
    EXPECT_TRUE(boxes.messages().empty());
}

} // namespace
} // namespace norvex::test
