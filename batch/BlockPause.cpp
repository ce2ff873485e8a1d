/*
 * Decides when a streak of block or rate-limit failures should pause the run, and words the line
 * shown during that pause. articleFailed counts consecutive such failures from one service and
 * hands back a pause once the streak is long enough. articleWentThrough clears the streak and
 * restores the first wait, and any other failure clears only the streak.
 */
#include "norvex/batch/BlockPause.h"

#include <algorithm>

namespace norvex::batch {

BlockPause::BlockPause(std::chrono::seconds firstWait) : m_firstWait(firstWait), m_nextWait(firstWait) {}

void BlockPause::articleWentThrough()
{
    m_service.reset();
    m_inARow = 0;
    m_nextWait = m_firstWait;
}

std::optional<BlockPause::Pause> BlockPause::articleFailed(const std::optional<net::FailureInfo> &failure)
{
    if (!failure || !net::isBlockOrRateLimit(*failure)) {
        // Something else went wrong: it says nothing about a block.
        m_service.reset();
        // Unlike a success, this keeps the grown wait, so a service that blocks again soon resumes
        // where its backoff left off.
        m_inARow = 0;
        return std::nullopt;
    }
    if (m_service != failure->service) {
        m_service = failure->service;
        m_inARow = 0;
    }
    // A first wait of zero or less turns pausing off. Each pause doubles the next, up to
    // kLongestWait: a first wait of 30 s gives pauses of 30, 60, 120 s and so on.
    if (++m_inARow < kFailuresInARow || m_firstWait.count() <= 0)
        return std::nullopt;
    m_inARow = 0;
    const Pause pause{*failure, std::min(m_nextWait, kLongestWait)};
    m_nextWait = std::min(m_nextWait * 2, kLongestWait);
    return pause;
}

namespace {

// What the service did, in brief, with its status or code.
QString whatHappened(const net::FailureInfo &failure)
{
    // The service's own code wins over the HTTP status, which wins over the fallback; a code of
    // zero or less is left out.
    const auto withCode = [&failure](const QString &what, long fallback) {
        const long code = failure.serviceCode != 0 ? failure.serviceCode
                          : failure.httpStatus > 0 ? failure.httpStatus
                                                   : fallback;
        return code > 0 ? QStringLiteral("%1（%2）").arg(what).arg(code) : what;
    };
    switch (failure.kind) {
    case net::FailureKind::rateLimited:
        return withCode(QStringLiteral("限制了访问"), 429);
    case net::FailureKind::refused:
        return withCode(QStringLiteral("拒绝了访问"), 403);
    case net::FailureKind::serverError:
        return withCode(QStringLiteral("服务器出错"), 0);
    case net::FailureKind::connectionLost:
        return QStringLiteral("连接超时或中断");
    default:
        return withCode(QStringLiteral("访问失败"), 0);
    }
}

} // namespace

QString pauseLine(const net::FailureInfo &failure, const QDateTime &resumeAt)
{
    return QStringLiteral("%1 %2，%3 继续")
        .arg(net::serviceDisplayName(failure.service), whatHappened(failure),
             resumeAt.toString(QStringLiteral("HH:mm")));
}

} // namespace norvex::batch
