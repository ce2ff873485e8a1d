// Memory of the window over a long batch run: the main window (the same
// MainWindow the program shows, offscreen) rewrites a folder of short articles in
// mode AI1 against the loopback stand-ins of norvex-standin, run as a
// process of its own so that its bookkeeping does not count. The resident
// size of this process is taken after 1,000 articles and at the end; it must
// stay within 10% of the first figure.
//
//   build/bin/bench_window_batch_memory [articles]   (default 10000)
//
// norvex-standin is looked for beside this program (it is built with the
// tests). A run of 10,000 articles takes several minutes.

#include "MessageBoxes.h"
#include "MainWindow.h"

#include "norvex/ProgramDir.h"
#include "norvex/storage/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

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

// Starts norvex-standin and takes over the environment it prints.
bool startStandIns(QProcess &standIn)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/norvex-standin");
    standIn.setProcessChannelMode(QProcess::SeparateChannels);
    standIn.setStandardErrorFile(QProcess::nullDevice());
    standIn.start(program, QStringList());
    if (!standIn.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    const QRegularExpression exportLine(QStringLiteral("^export (NORVEX_[A-Z_]+)='([^']*)'$"));
    int seen = 0;
    QElapsedTimer timer;
    timer.start();
    while (seen < 4 && !timer.hasExpired(20000)) {
        if (!standIn.canReadLine() && !standIn.waitForReadyRead(500))
            continue;
        while (standIn.canReadLine()) {
            const QString line = QString::fromUtf8(standIn.readLine()).trimmed();
            const QRegularExpressionMatch match = exportLine.match(line);
            if (match.hasMatch()) {
                qputenv(match.captured(1).toLatin1().constData(), match.captured(2).toUtf8());
                ++seen;
            }
        }
    }
    return seen == 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int articles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    if (articles < 1000) {
        std::fprintf(stderr, "usage: %s [articles, at least 1000]\n", argv[0]);
        return 2;
    }

    QProcess standIn;
    if (!startStandIns(standIn))
        return 1;
    // Nothing else may leave the machine.
    qputenv("NORVEX_HOME_URL", "http://127.0.0.1:1");
    qputenv("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    qputenv("NORVEX_FEEDBACK_PORT", "1");

    // A program folder with the signing script, the two folders and the
    // settings that name them.
    QTemporaryDir folder;
    norvex::setProgramDir(folder.path());
    const QString resources = QCoreApplication::applicationDirPath();
    if (!QFile::copy(resources + QStringLiteral("/webtrans.js"), folder.filePath(QStringLiteral("webtrans.js")))) {
        std::fprintf(stderr, "webtrans.js is not beside this program\n");
        return 1;
    }
    const QString source = folder.filePath(QStringLiteral("in"));
    const QString output = folder.filePath(QStringLiteral("out"));
    QDir().mkpath(source);
    QDir().mkpath(output);
    for (int i = 1; i <= articles; ++i) {
        QFile article(source + QStringLiteral("/第%1篇文章.txt").arg(i, 5, 10, QLatin1Char('0')));
        const QByteArray text = QStringLiteral("今天天气很好，我们去公园散步。第%1篇。").arg(i).toUtf8();
        if (!article.open(QIODevice::WriteOnly) || article.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write the articles\n");
            return 1;
        }
    }
    norvex::storage::saveSettings(
        {{norvex::storage::keys::sourceFolder, source}, {norvex::storage::keys::outputFolder, output}});

    // Boxes are answered at once, as a user would. The end box comes while
    // the list of every article written is still shown.
    bool ended = false;
    long atEndBox = -1;
    long afterBox = -1; // the box closed, the output box and the counters cleared
    const norvex::app::ScopedMessageInterceptor answer([&](const norvex::app::ShownMessage &message) {
        if (message.text == QStringLiteral("写作完成")) {
            ended = true;
            atEndBox = statusKib("VmRSS");
        } else {
            std::fprintf(stderr, "box: %s\n", qPrintable(message.text));
        }
    });

    norvex::app::MainWindow window;
    window.setFixedSize(1080, 619);
    window.show();
    QApplication::processEvents();
    window.findChild<QRadioButton *>(QStringLiteral("modeAi1Radio"))->setChecked(true);
    const auto *done = window.findChild<QLabel *>(QStringLiteral("doneCountLabel"));

    std::map<int, long> rssAt; // KiB after so many articles
    const int marks[] = {1000, 2000, 5000};
    QElapsedTimer clock;
    clock.start();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const int written = done->text().toInt();
        for (const int mark : marks) {
            if (written >= mark && !rssAt.count(mark)) {
                rssAt[mark] = statusKib("VmRSS");
                std::fprintf(stderr, "%6d articles: RSS %ld KiB (%lld s)\n", written, rssAt[mark],
                             static_cast<long long>(clock.elapsed() / 1000));
            }
        }
        if (ended && afterBox < 0) {
            afterBox = statusKib("VmRSS");
            QCoreApplication::quit();
        }
    });
    sample.start(20);
    window.findChild<QPushButton *>(QStringLiteral("startBatchButton"))->click();
    QApplication::exec();

    standIn.terminate();
    standIn.waitForFinished(10000);

    const long atThousand = rssAt.count(1000) ? rssAt[1000] : -1;
    const int written = QDir(output).entryList(QDir::Files).size();
    std::printf("articles written: %d of %d in %lld s\n", written, articles,
                static_cast<long long>(clock.elapsed() / 1000));
    for (const auto &[mark, kib] : rssAt)
        std::printf("RSS after %5d articles: %ld KiB\n", mark, kib);
    std::printf("RSS after %5d articles: %ld KiB (the end box open, every name listed)\n", articles, atEndBox);
    std::printf("RSS after the box:         %ld KiB (the list cleared; peak %ld KiB)\n", afterBox, statusKib("VmHWM"));
    const double growth = atThousand > 0 ? 100.0 * static_cast<double>(atEndBox - atThousand) / atThousand : 0;
    std::printf("growth from 1000 articles to the end: %+.1f%% (limit +10%%)\n", growth);
    return written == articles && atThousand > 0 && growth <= 10.0 ? 0 : 1;
}
