#include "norvex/batch/BatchWorker.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/batch/ArticleFailure.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/ArticlePipeline.h"
#include "norvex/batch/BatchReport.h"
#include "norvex/batch/DocxInPlace.h"
#include "norvex/batch/PendingList.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/engine/Originality.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace norvex::batch {

namespace {

void registerEventType()
{
    qRegisterMetaType<norvex::batch::BatchEvent>();
    qRegisterMetaType<norvex::engine::HopOutcome>();
}

// The classified failure behind a caught one, if it was one.
std::optional<net::FailureInfo> classifiedFailure(const std::exception_ptr &caught)
{
    try {
        std::rethrow_exception(caught);
    } catch (const net::ServiceFailure &failure) {
        return failure.info();
    } catch (...) {
        return std::nullopt;
    }
}

// Whether an article that failed this way may go through in a later pass:
// the service refused for the moment (a block, a rate limit, a server error),
// could not be reached or dropped the connection. What is wrong with the
// article, the key or a reply is not worth another pass.
bool worthAnotherPass(const std::exception_ptr &caught)
{
    const std::optional<net::FailureInfo> classified = classifiedFailure(caught);
    if (!classified)
        return false;
    switch (classified->kind) {
    case net::FailureKind::rateLimited:
    case net::FailureKind::refused:
    case net::FailureKind::serverError:
    case net::FailureKind::cannotConnect:
    case net::FailureKind::connectionLost:
    case net::FailureKind::proxyFailed:
    case net::FailureKind::sessionRejected:
        return true;
    case net::FailureKind::tls:
    case net::FailureKind::serviceError:
    case net::FailureKind::unreadableReply:
    case net::FailureKind::scriptTimeout:
    case net::FailureKind::keyRejected:
    case net::FailureKind::replyCut:
    case net::FailureKind::replyTooLong:
        break;
    }
    return false;
}

// The report's reason for an article too long to rewrite, with both figures
// when they are known (a file too large to read has none).
QString tooLongReason(const std::optional<LengthExcess> &excess)
{
    if (!excess)
        return QStringLiteral("文件过大，不是一篇可改写的文章");
    return QStringLiteral("%1 字，超过上限 %2 字").arg(excess->characters).arg(excess->limit);
}

QString joinedNote(const QString &note, const QString &more)
{
    return note.isEmpty() ? more : note + QStringLiteral("；") + more;
}

// What became of each pending name, counted as the run goes.
struct Tally {
    int written = 0;
    int failed = 0;
    int tooLong = 0;
    int blank = 0;
    int skipped = 0;
    int notStarted = 0;
    int passes = 1;
    int lostTerms = 0;

    void count(const BatchEvent &event)
    {
        switch (event.kind) {
        case BatchEvent::Kind::written:
            ++written;
            if (!event.lostTerms.isEmpty())
                ++lostTerms;
            break;
        case BatchEvent::Kind::failed:
            ++failed;
            break;
        case BatchEvent::Kind::tooLong:
            ++tooLong;
            break;
        case BatchEvent::Kind::blank:
            ++blank;
            break;
        case BatchEvent::Kind::skipped:
            ++skipped;
            break;
        default:
            break;
        }
    }
};

// The end event with the run's tally and the report's summary, when there is a report.
BatchEvent endWithReport(bool stopped, const Tally &tally, const std::optional<BatchReport> &report)
{
    BatchEvent end = BatchEvent::makeEnd(stopped);
    end.writtenCount = tally.written;
    end.failedCount = tally.failed;
    end.tooLongCount = tally.tooLong;
    end.blankCount = tally.blank;
    end.skippedCount = tally.skipped;
    end.notStartedCount = tally.notStarted;
    end.passCount = tally.passes;
    end.lostTermsCount = tally.lostTerms;
    if (!report)
        return end;
    if (report->problem().isEmpty())
        end.reportPath = report->path();
    else
        end.reportProblem = report->problem();
    end.averageOriginalityTenths = report->averageOriginalityTenths().value_or(-1);
    return end;
}

} // namespace

BatchWorker::BatchWorker(engine::Mode mode, QStringList searchTerms, QStringList replacements, Folders folders,
                         SettingsSource settings, QObject *parent)
    : QThread(parent), m_mode(std::move(mode)), m_searchTerms(std::move(searchTerms)),
      m_replacements(std::move(replacements)), m_folders(std::move(folders)), m_settings(std::move(settings))
{
    // Heard on the run's thread, so the command line can say what was passed over.
    m_context.listeners.onHop = [this](const engine::HopOutcome &outcome) { emit hopServed(outcome); };
    registerEventType();
}

BatchWorker::~BatchWorker()
{
    // A QThread destroyed while running takes the process down; whoever
    // drops a live worker means "abandon it".
    abort();
    wait();
}

void BatchWorker::requestStop()
{
    m_stop.store(true, std::memory_order_release);
    m_stopWaits.abort();
}

void BatchWorker::abort()
{
    m_abort.abort();
    requestStop();
}

bool BatchWorker::pause(std::chrono::milliseconds duration)
{
    // A stop ends the pause at once but keeps the finished result; only an
    // abort abandons it. The run's scopes make both flags this thread's.
    (void)sleepUnlessStoppedOrAborted(duration);
    return !m_abort.isAborted();
}

void BatchWorker::waitOutBlock(const BlockPause::Pause &pause, const std::function<void(const BatchEvent &)> &send)
{
    if (m_stop.load(std::memory_order_acquire))
        return;
    const QDateTime resumeAt = QDateTime::currentDateTime().addSecs(pause.wait.count());
    send(BatchEvent::makeWaiting(pauseLine(pause.failure, resumeAt), resumeAt));
    // A stop ends the wait and the loop then ends the run; an abort leaves.
    if (!sleepUnlessStoppedOrAborted(pause.wait) && m_abort.isAborted())
        throw AbortedError(QStringLiteral("the batch run was abandoned while waiting out a block"));
}

std::chrono::milliseconds BatchWorker::passPause(int pass) const
{
    // A further pass is one more try for its articles, after a wait as
    // long as the retry rule's last one, and longer with every pass.
    const net::RetryRule &rule = m_context.settings.network.retry;
    const auto wait = rule.firstWait * (1LL << std::clamp(rule.retries + pass - 1, 0, 10));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::min<std::chrono::seconds>(wait, rule.maxWait));
}

RewriteJob BatchWorker::job(const engine::Mode &mode) const
{
    return RewriteJob{mode, m_searchTerms, m_replacements};
}

void BatchWorker::pauseAfter(const ArticleOutcome &outcome, const engine::Mode &mode)
{
    // The pause follows every article that reached the mode, an over-long
    // one too, so consecutive articles stay spaced out. A stop or an abort
    // cuts it short; only an abort abandons the article.
    if (!outcome.costsPause || mode.batchPause <= std::chrono::milliseconds::zero())
        return;
    if (!m_abort.isAborted())
        emit data(BatchEvent::makePausing(QStringLiteral("%1 每篇之间").arg(mode.name),
                                          QDateTime::currentDateTime().addMSecs(mode.batchPause.count())));
    if (!pause(mode.batchPause))
        throw AbortedError(QStringLiteral("the batch run was abandoned during its pause"));
}

QString BatchWorker::retryBelowFloor(const QString &article, ArticleOutcome &outcome)
{
    const engine::OriginalityFigures &figures = *outcome.figures;
    const engine::Mode &retry = *m_floor->retryMode;
    const QString kept = QStringLiteral("%1 重写失败，保留第一次结果").arg(retry.name);
    // With the retry mode's own pause, which spaces its requests from the next article's.
    const ArticleOutcome second = rewriteText(article, job(retry), m_context);
    pauseAfter(second, retry);
    // Anything but a rewrite leaves the first result standing; the second
    // attempt was only a chance.
    if (second.kind != ArticleOutcome::Kind::rewritten)
        return kept;
    if (second.figures->originalityTenths <= figures.originalityTenths)
        return QStringLiteral("%1 重写未更原创，保留第一次结果").arg(retry.name);
    // The protected terms' figures go with the result they describe.
    outcome = second;
    return QStringLiteral("采用 %1 重写结果").arg(retry.name);
}

void BatchWorker::run()
{
    // The scope lets the HTTP session notice abort() in the middle of a request.
    const AbortScope scope(m_abort);
    const StopScope stopScope(m_stopWaits);
    // What the run learns about blocking services holds for all its articles.
    engine::HopRunner hopRunner;
    m_context.runner = &hopRunner;
    const auto forgetRunner = qScopeGuard([this] { m_context.runner = nullptr; });
    m_context.settings = m_settings();
    Tally tally;
    const auto send = [this, &tally](const BatchEvent &event) {
        tally.count(event);
        if (!m_abort.isAborted())
            emit data(event);
    };

    try {
        const QString &source = m_folders.source;
        const QString &output = m_folders.output;
        if (source.isEmpty() || output.isEmpty()) {
            send(BatchEvent::makeNotPath());
            return;
        }

        QStringList pending;
        try {
            const QStringList sourceNames = listFolder(source);
            QStringList outputNames;
            try {
                outputNames = listFolder(output);
            } catch (const FileError &) {
                send(BatchEvent::makeStartFailed((QFileInfo::exists(output) ? QStringLiteral("无法读取输出目录：")
                                                                            : QStringLiteral("输出目录不存在：")) +
                                                 output));
                return;
            }
            pending = pendingNames(sourceNames, outputNames);
        } catch (const FileError &) {
            send(BatchEvent::makeStartFailed(QStringLiteral("无法读取文章目录：") + source));
            return;
        }
        // What a run killed while committing left behind goes first; a file
        // another run is committing right now is far too young to count.
        files::removeAbandonedTemporaryFiles(output);
        // Articles that can never be saved are not worth the requests and
        // the pauses: a read-only output folder stops the run before them.
        const bool anyArticle = std::any_of(pending.cbegin(), pending.cend(),
                                            [](const QString &name) { return articleKind(name) != ArticleKind::none; });
        if (anyArticle) {
            try {
                files::checkFolderWritable(output);
            } catch (const FileError &) {
                send(BatchEvent::makeStartFailed(QStringLiteral("无法写入输出目录（只读或没有写入权限）：") + output));
                return;
            }
        }

        // Beside the articles: it is no .txt or .docx, so no later run takes
        // it for one. A run with no article to touch leaves no empty report.
        std::optional<BatchReport> report;
        if (anyArticle && m_reportPath.isEmpty())
            report.emplace(output, QDateTime::currentDateTime());
        else if (anyArticle)
            report.emplace(m_reportPath);

        const int total = static_cast<int>(std::count_if(pending.cbegin(), pending.cend(), [](const QString &name) {
            return articleKind(name) != ArticleKind::none;
        }));
        emit pendingListed(total);
        int done = 0;
        bool stopped = false;
        BlockPause blockPause(m_context.settings.network.blockWait);
        // Articles a passing failure (a block, a rate limit, an unreachable
        // service) held back, each with that failure: tried again in a
        // further pass, after the wait the service asked for.
        struct Deferred {
            QString name;
            std::exception_ptr failure;
            QDateTime notBefore;
        };
        std::vector<Deferred> deferred;

        // One article of a pass; false when a stop ended the pass before it.
        const auto rewriteOne = [&](const QString &name, int place, int ofPass, int pass, bool lastPass,
                                    bool lastOfPass) {
            m_context.settings = m_settings();
            const QString shownName = files::displayName(name);
            const ArticleKind kind = articleKind(name);
            emit articleStarted(shownName);
            send(BatchEvent::makeStarted(shownName, place, ofPass, pass));
            QElapsedTimer clock;
            clock.start();
            std::optional<BlockPause::Pause> blockedService;
            BatchReport::Row row{
                shownName, m_mode.name, {}, {}, std::nullopt, std::nullopt, engine::modeServices(m_mode), 0, {}, 0, 0};
            if (pass > 1)
                row.note = QStringLiteral("第 %1 轮").arg(pass);
            const auto record = [&report, &row, &clock](const QString &result) {
                row.result = result;
                row.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
                if (report)
                    report->append(row);
            };
            try {
                std::optional<QString> article;
                ArticleOutcome outcome =
                    rewriteFile(source + QLatin1Char('/') + name, kind, job(m_mode), m_context, &article);
                if (article)
                    row.sourceCharacters = engine::scoredLength(*article);
                pauseAfter(outcome, m_mode);
                switch (outcome.kind) {
                case ArticleOutcome::Kind::blank:
                    record(BatchReport::resultBlank);
                    send(BatchEvent::makeBlank(shownName));
                    return;
                case ArticleOutcome::Kind::tooLong:
                    row.reason = tooLongReason(outcome.excess);
                    record(BatchReport::resultTooLong);
                    send(BatchEvent::makeTooLong(shownName));
                    return;
                case ArticleOutcome::Kind::failed:
                    std::rethrow_exception(outcome.failure);
                case ArticleOutcome::Kind::rewritten:
                    break;
                }
                if (m_abort.isAborted())
                    throw AbortedError(QStringLiteral("the batch run was abandoned"));
                if (m_floor && outcome.figures->originalityTenths < m_floor->minimumTenths && m_floor->retryMode)
                    row.note = joinedNote(row.note, retryBelowFloor(*article, outcome));
                const QString &result = outcome.rewrite;
                const engine::OriginalityFigures &figures = *outcome.figures;
                const bool belowFloor = m_floor && figures.originalityTenths < m_floor->minimumTenths;
                if (belowFloor)
                    row.note = joinedNote(
                        row.note, QStringLiteral("低于下限 %1%").arg(engine::percentText(m_floor->minimumTenths)));
                std::optional<docx::FormatLoss> formatLoss;
                try {
                    const QString target = output + QLatin1Char('/') + name;
                    if (kind == ArticleKind::docx && m_keepDocxFormat) {
                        const docx::InPlaceResult inPlace =
                            docx::rewriteInPlace(source + QLatin1Char('/') + name, *article, result);
                        writeFileAtomically(target, inPlace.bytes);
                        formatLoss = inPlace.loss;
                    } else {
                        writeArticle(target, kind, result);
                    }
                } catch (const AbortedError &) {
                    throw;
                } catch (...) {
                    throw unsavedArticle(std::current_exception());
                }
                ++done;
                row.figures = figures;
                if (formatLoss)
                    row.note = joinedNote(row.note, docx::formatLossNote(*formatLoss));
                row.protectedHeld = outcome.protectedHeld;
                row.protectedKept = outcome.protectedKept;
                if (!outcome.lostTerms.isEmpty())
                    row.note = joinedNote(row.note, lostTermsNote(outcome.lostTerms));
                record(BatchReport::resultWritten);
                BatchEvent written = BatchEvent::makeWritten(shownName, total, done);
                written.belowFloor = belowFloor;
                written.formatLoss = formatLoss;
                written.lostTerms = outcome.lostTerms;
                written.pass = pass;
                send(written);
                blockPause.articleWentThrough();
            } catch (const AbortedError &) {
                // The program is closing: the report keeps the abandoned article.
                record(BatchReport::resultStopped);
                throw;
            } catch (...) {
                // Whatever went wrong, it concerns this article alone.
                const std::exception_ptr failure = std::current_exception();
                const std::optional<net::FailureInfo> classified = classifiedFailure(failure);
                const QString explanation = articleFailureInChinese(failure);
                if (!lastPass && worthAnotherPass(failure)) {
                    const qint64 waitSeconds = classified && classified->retryAfter
                                                   ? std::min<qint64>(classified->retryAfter->count(), kLongestPassWait)
                                                   : 0;
                    deferred.push_back({name, failure, QDateTime::currentDateTime().addSecs(waitSeconds)});
                    send(BatchEvent::makeDeferred(shownName, technicalAccount(failure), explanation, pass));
                    // Held back is not lost: a burst that refuses a few
                    // articles in a row is no reason to stop the run for
                    // minutes. The run's cool-downs keep a blocked service
                    // from being asked for every held-back article, and the
                    // last pass waits out a block that lasts.
                    return;
                }
                // The report and the screen say it in Chinese; the technical
                // account stays on the failed event for the command line.
                row.reason = explanation.isEmpty() ? technicalAccount(failure) : explanation;
                if (pass > 1)
                    row.reason += QStringLiteral("（已试 %1 轮）").arg(pass);
                record(BatchReport::resultFailed);
                BatchEvent failed = BatchEvent::makeFailed(shownName, technicalAccount(failure));
                failed.explanation = explanation;
                failed.pass = pass;
                send(failed);
                blockedService = blockPause.articleFailed(classified);
            }
            // No wait after the last article of a pass: the pass's own wait follows.
            if (blockedService && !lastOfPass) {
                waitOutBlock(*blockedService, send);
                // The wait was the services' cool-down: the next article tries them again.
                hopRunner.endCoolDowns();
            }
        };

        // The first pass goes through the listing in order, names that are no article included.
        int place = 0;
        for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
            const QString &name = *it;
            if (m_stop.load(std::memory_order_acquire)) {
                stopped = true;
                tally.notStarted = static_cast<int>(std::count_if(
                    it, pending.cend(), [](const QString &left) { return articleKind(left) != ArticleKind::none; }));
                break;
            }
            if (articleKind(name) == ArticleKind::none) {
                send(BatchEvent::makeSkipped(files::displayName(name)));
                continue;
            }
            ++place;
            rewriteOne(name, place, total, 1, m_mostPasses == 1, place == total);
        }
        // Further passes over what a passing failure held back, after the
        // longest wait those services asked for.
        int pass = 1;
        while (!stopped && !deferred.empty() && pass < m_mostPasses) {
            // A stop during the last article of a pass ends the run before the next one.
            if (m_stop.load(std::memory_order_acquire)) {
                stopped = true;
                break;
            }
            ++pass;
            std::vector<Deferred> again;
            again.swap(deferred);
            QDateTime resumeAt = QDateTime::currentDateTime().addMSecs(passPause(pass).count());
            for (const Deferred &article : again)
                resumeAt = std::max(resumeAt, article.notBefore);
            send(BatchEvent::makePassStarted(pass, static_cast<int>(again.size()), resumeAt));
            const qint64 waitMs = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(resumeAt));
            if (!sleepUnlessStoppedOrAborted(std::chrono::milliseconds(waitMs)) && m_abort.isAborted())
                throw AbortedError(QStringLiteral("the batch run was abandoned before a further pass"));
            tally.passes = pass;
            // The pass is the cool-down: every service gets its one request again.
            hopRunner.endCoolDowns();
            for (std::size_t i = 0; i < again.size(); ++i) {
                if (m_stop.load(std::memory_order_acquire)) {
                    stopped = true;
                    deferred.insert(deferred.end(), again.begin() + static_cast<std::ptrdiff_t>(i), again.end());
                    break;
                }
                const int inPass = static_cast<int>(i) + 1;
                rewriteOne(again[i].name, inPass, static_cast<int>(again.size()), pass, pass == m_mostPasses,
                           inPass == static_cast<int>(again.size()));
            }
        }
        // A stop leaves what was held back failed, with the failure it had.
        for (const Deferred &article : deferred) {
            const QString shownName = files::displayName(article.name);
            const QString explanation = articleFailureInChinese(article.failure);
            BatchReport::Row row{
                shownName, m_mode.name, {}, {}, std::nullopt, std::nullopt, engine::modeServices(m_mode), 0, {}, 0, 0};
            row.reason = (explanation.isEmpty() ? technicalAccount(article.failure) : explanation) +
                         QStringLiteral("（已停止，未再重试）");
            row.result = BatchReport::resultFailed;
            if (report)
                report->append(row);
            BatchEvent failed = BatchEvent::makeFailed(shownName, technicalAccount(article.failure));
            failed.explanation = explanation;
            send(failed);
        }
        send(endWithReport(stopped, tally, report));
    } catch (const AbortedError &) {
        // The program is closing: leave at once, nothing more is written or sent.
    }
}

} // namespace norvex::batch
