#pragma once

#include "norvex/batch/DocxInPlace.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvex::batch {

// What a person is shown for an article too long to rewrite: the window's
// output box and boxes, the command line's standard output (exit 3), the
// batch's lines. The engine knows only OverLengthError.
inline const QString kOverLengthText = QStringLiteral("长度超过限制");

// What follows an article's name in the window's line for it.
inline const QString kOverLengthSuffix = QStringLiteral("   ") + kOverLengthText;
inline const QString kFailedSuffix = QStringLiteral("啊哦,失败了...");
inline const QString kBlankSuffix = QStringLiteral("   文章没有文字，未改写");

// What a batch worker tells whoever shows the run: what happened to each
// pending name, as data, and how the run ended. A small plain value copied
// across the queued connection: an event names only its own article, so its
// size and the cost of showing it stay the same however long the run is.
// The list of names written so far is kept by whoever displays the run.
struct BatchEvent {
    enum class Kind {
        written,     // an article was written: name, total, done
        failed,      // an article failed: name, reason (for a person)
        tooLong,     // an article is longer than the mode can rewrite: name
        blank,       // an article has nothing but white space: name; nothing is sent or written
        skipped,     // a pending name that is no article (its extension): name
        end,         // the run is over; stopped when a stop ended it before its last name
        notPath,     // a folder path is not set; the run ends without end
        startFailed, // settings or a folder could not be read: reason; no end follows
        waiting,     // a blocked service is waited out: reason (the line to show), resumeAt
        started,     // an article is begun: name, done (its place in the pass, from 1), total, pass
        pausing,     // the mode's pause after an article: reason ("AI2 每篇之间"), resumeAt
        deferred,    // an article failed for a passing reason and is tried again in the next pass:
                     // name, reason, explanation, pass (the one it failed in)
        passStarted, // a further pass over the deferred articles begins: pass (2, 3...), total
    };

    Kind kind = Kind::end;
    QString name;            // the article's name as shown (every kind about one article)
    int total = 0;           // written: articles of the run; started, passStarted: articles of the pass
    int done = 0;            // written: number written so far; started: the article's place in its pass
    int pass = 1;            // started, deferred, passStarted, written: which pass over the articles
    QString reason;          // failed, deferred, startFailed, waiting, pausing
    QString explanation;     // failed, deferred: what went wrong and what to do, in Chinese; may be empty
    QDateTime resumeAt;      // waiting, pausing, passStarted: when the batch goes on
    bool stopped = false;    // end
    bool belowFloor = false; // written: the result is less original than the floor asks
    // written: a .docx whose formatting could not be kept (written as a new document), and why
    std::optional<docx::FormatLoss> formatLoss;
    QStringList lostTerms; // written: protected terms the result could not keep as written

    // end: the run's report and its summary. reportPath is empty when no
    // report could be written (reportProblem says why).
    QString reportPath;
    QString reportProblem;
    int writtenCount = 0;
    int failedCount = 0;               // failed (too long and blank are counted apart)
    int averageOriginalityTenths = -1; // -1 when nothing was written
    // end: the rest of the run's tally, counted by the worker itself, so the
    // window can say what happened even when no report was kept.
    int tooLongCount = 0;
    int blankCount = 0;
    int skippedCount = 0;    // names that are no article
    int notStartedCount = 0; // articles a stop left untouched
    int passCount = 1;       // passes the run made over its articles
    int lostTermsCount = 0;  // written articles that lost protected terms

    static BatchEvent makeWritten(QString name, int total, int done);
    static BatchEvent makeFailed(QString name, QString reason);
    static BatchEvent makeTooLong(QString name);
    static BatchEvent makeBlank(QString name);
    static BatchEvent makeSkipped(QString name);
    static BatchEvent makeEnd(bool stopped = false);
    static BatchEvent makeNotPath();
    static BatchEvent makeStartFailed(QString reason);
    static BatchEvent makeWaiting(QString reason, QDateTime resumeAt);
    static BatchEvent makeStarted(QString name, int done, int total, int pass);
    static BatchEvent makePausing(QString reason, QDateTime resumeAt);
    static BatchEvent makeDeferred(QString name, QString reason, QString explanation, int pass);
    static BatchEvent makePassStarted(int pass, int total, QDateTime resumeAt);

    // What the event says about the run's progress for a status line ("第 12/300 篇",
    // "暂停 18 秒（AI2 每篇之间）", "第 2 轮：重试 4 篇"...), at `now`; empty
    // for an event that changes nothing there.
    QString statusText(const QDateTime &now) const;

    // A failed, too long or blank article: the window shows one line for it.
    bool isArticleNotice() const { return kind == Kind::failed || kind == Kind::tooLong || kind == Kind::blank; }

    friend bool operator==(const BatchEvent &, const BatchEvent &) = default;
};

// What a written article's line adds when protected terms were lost:
// "保护词未保留：诺维科技、X-2000"; empty when none was.
QString lostTermsNote(const QStringList &lostTerms);

// The window's line for a failed, too long or blank article: its name and
// the suffix of what happened, then, for a failure with an explanation, two
// blanks and the explanation; empty for every other event.
QString noticeLine(const BatchEvent &event);

// The run's counts in the one vocabulary the window, the command line and
// the report share: "写入 3 篇，其中 1 篇有保护词未保留，失败 1 篇，过长 1 篇，
// 空白 1 篇，非文章 2 个，未开始 4 篇，共 3 轮" (the counts other than 写入 and
// 失败 only when not zero); in English "3 written, 1 of them with protected
// terms lost, 1 failed, 1 too long, 1 blank, 2 not articles, 4 not started,
// 3 passes".
QString countsLine(const BatchEvent &end, bool chinese = true);

// What the end says of the report: "平均原创度 62.5%，报告
// NorvexAI-报告-20261217-130501.csv" (the report's file name only), or why
// no report could be written; empty when the run kept none.
QString reportLine(const BatchEvent &end);

} // namespace norvex::batch

Q_DECLARE_METATYPE(norvex::batch::BatchEvent)
