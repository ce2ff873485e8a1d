#include "norvex/engine/HopRunner.h"

#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/engine/FailureInChinese.h"
#include "norvex/engine/Backends.h"

#include <stdexcept>

#include <algorithm>

namespace norvex::engine {

bool canFallOver(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AbortedError &) {
        return false;
    } catch (const EmptyTranslationError &) {
        return false; // about the text, not the back-end
    } catch (const OverLengthError &) {
        return false; // every back-end's splitting takes the same length
    } catch (const PlaceholderLostError &) {
        return true; // another form or back-end may keep what this one lost
    } catch (const NetworkError &) {
        return true; // classified or not: another way through may get there
    } catch (const ReplyFormatError &) {
        return true;
    } catch (const ScriptError &) {
        return true; // the web service cannot be signed for; the others need no script
    } catch (...) {
        return false;
    }
}

QString backendFailureInChinese(const std::exception_ptr &failure)
{
    if (QString sentence = failureInChinese(failure); !sentence.isEmpty())
        return sentence;
    try {
        std::rethrow_exception(failure);
    } catch (const Failure &other) {
        return other.message();
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

HopRunner::HopRunner(Clock clock, net::RetryWaiter wait) : m_clock(std::move(clock)), m_wait(std::move(wait)) {}

std::optional<net::FailureInfo> HopRunner::coolingFrom(net::Service service) const
{
    const auto found = m_memory.find(service);
    if (found == m_memory.end() || !found->second.coolUntil || m_clock() >= *found->second.coolUntil)
        return std::nullopt;
    net::FailureInfo info = found->second.lastBlock;
    // Nothing was sent now: the sentence should not count tries.
    info.tries = 1;
    info.detail += QStringLiteral(" (not sent again this run until its cool-down ends)");
    return info;
}

std::optional<std::chrono::milliseconds> HopRunner::coolDownLeft(net::Service service) const
{
    const auto found = m_memory.find(service);
    if (found == m_memory.end() || !found->second.coolUntil)
        return std::nullopt;
    const auto left = *found->second.coolUntil - m_clock();
    if (left <= std::chrono::steady_clock::duration::zero())
        return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

void HopRunner::noteBlock(net::Service service, const net::FailureInfo &failure, const net::RetryRule &rule)
{
    Memory &memory = m_memory[service];
    ++memory.blocksInARow;
    memory.lastBlock = failure;
    if (memory.blocksInARow < kBlocksBeforeCoolDown && !failure.retryAfter)
        return;
    std::chrono::seconds coolDown = std::clamp(rule.maxWait, std::chrono::seconds(1), kCoolDown);
    for (int i = 0; i < memory.coolDowns && coolDown < kCoolDown; ++i)
        coolDown = std::min(coolDown * 2, kCoolDown);
    // Only our own cool-downs lengthen the next: a wait the service named
    // says nothing about how long a block of ours should last.
    if (failure.retryAfter)
        coolDown = std::clamp(*failure.retryAfter, std::chrono::seconds(1), kLongestCoolDown);
    else
        ++memory.coolDowns;
    memory.coolUntil = m_clock() + coolDown;
}

void HopRunner::endCoolDowns()
{
    const auto now = m_clock();
    for (auto &[service, memory] : m_memory) {
        if (memory.coolUntil)
            memory.coolUntil = now;
    }
}

QString HopRunner::run(net::Service service, const net::RetryRule &retryRule, const std::function<QString()> &attempt)
{
    // A short wait the service named itself is waited out rather than
    // failing at once (the chat model's rewrite has no other way through).
    if (const std::optional<std::chrono::milliseconds> left = coolDownLeft(service); left && *left <= retryRule.maxWait)
        (void)m_wait(*left);
    if (const std::optional<net::FailureInfo> cooling = coolingFrom(service))
        throw net::ServiceFailure(*cooling);
    net::RetryRule rule = retryRule;
    // Back from a cool-down of its own choosing after a refusal (a block
    // without a wait the service named): one request says whether the block
    // is over, since asking again and again only earns more refusals. After
    // the short wait a service asked for, or after dropped connections (as
    // often a bad line as a block, and a retry costs the service nothing),
    // it gets its tries as usual.
    const auto found = m_memory.find(service);
    if (found != m_memory.end() && found->second.coolUntil &&
        found->second.lastBlock.kind != net::FailureKind::connectionLost &&
        !(found->second.lastBlock.retryAfter && *found->second.lastBlock.retryAfter <= rule.maxWait))
        rule.retries = 0;
    try {
        QString result = net::withRetries(rule, attempt, m_wait);
        m_memory.erase(service);
        return result;
    } catch (const net::ServiceFailure &failure) {
        if (net::isBlockOrRateLimit(failure.info()))
            noteBlock(service, failure.info(), rule);
        throw;
    }
}

QVector<PlaceholderForm> HopRunner::placeholderForms(Backend backend)
{
    if (backend == Backend::llm)
        return {PlaceholderForm::braces, PlaceholderForm::code};
    return {PlaceholderForm::code, PlaceholderForm::braces};
}

QString HopRunner::serve(const QString &hop, const BackendLine &backends, const QString &piece, bool toEnglish,
                         const RewriteContext &context)
{
    ProtectedArticle *const article = context.protectedArticle;
    if (article == nullptr || !article->holdsPlaceholders(piece))
        return serveOnce(hop, backends, piece, toEnglish, context, nullptr);
    return article->servedGivingUp(piece, [&](const QString &held, QSet<QChar> *lost) {
        return serveOnce(hop, backends, held, toEnglish, context, lost);
    });
}

QString HopRunner::serveOnce(const QString &hop, const BackendLine &backends, const QString &piece, bool toEnglish,
                             const RewriteContext &context, QSet<QChar> *lost)
{
    // Every way through is cooling down, the soonest for no longer than one
    // retry may wait (a service's short Retry-After): waiting it out costs
    // less than failing the piece, and the article with it, at once.
    std::optional<std::chrono::milliseconds> soonest;
    for (const std::unique_ptr<TranslationBackend> &backend : backends) {
        const std::optional<std::chrono::milliseconds> left = coolDownLeft(backend->service());
        if (!left) {
            soonest.reset();
            break;
        }
        soonest = soonest ? std::min(*soonest, *left) : *left;
    }
    if (soonest && *soonest <= context.settings.network.retry.maxWait)
        (void)m_wait(*soonest);

    HopOutcome outcome{hop, Backend::web, {}};
    std::exception_ptr firstFailure;
    for (const std::unique_ptr<TranslationBackend> &backend : backends) {
        // A stop between two back-ends is the user's; it is not a reason to try the next.
        if (firstFailure && (StopScope::stopRequested() || AbortScope::aborted()))
            break;
        const net::Service service = backend->service();
        if (const std::optional<net::FailureInfo> cooling = coolingFrom(service)) {
            if (!firstFailure)
                firstFailure = std::make_exception_ptr(net::ServiceFailure(*cooling));
            const qint64 minutes = std::max<qint64>(
                1, std::chrono::ceil<std::chrono::minutes>(coolDownLeft(service).value_or(std::chrono::minutes(1)))
                       .count());
            outcome.passedOver.append(
                {backend->kind(),
                 net::explainInChinese(*cooling) + QStringLiteral("；本次暂不使用，约 %1 分钟后再试").arg(minutes)});
            continue;
        }
        try {
            const auto tryWritten = [&](const QString &written, std::optional<PlaceholderForm> form) {
                return run(service, context.settings.network.retry, [&] {
                    return withinReplyLimit(
                        service, written,
                        form ? backend->translateWithNote(written, toEnglish, ProtectedArticle::keepInstruction(*form))
                             : backend->translate(written, toEnglish));
                });
            };
            QString result;
            if (lost == nullptr || !context.protectedArticle->holdsPlaceholders(piece)) {
                result = tryWritten(piece, std::nullopt);
            } else {
                try {
                    result = context.protectedArticle->askedKeeping(
                        piece, placeholderForms(backend->kind()),
                        [&](const QString &written, PlaceholderForm form) { return tryWritten(written, form); });
                } catch (const PlaceholderLostError &loss) {
                    lost->unite(loss.lost());
                    throw;
                }
            }
            outcome.served = backend->kind();
            context.tellHop(outcome);
            return result;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!canFallOver(failure))
                throw;
            if (!firstFailure)
                firstFailure = failure;
            outcome.passedOver.append({backend->kind(), backendFailureInChinese(failure)});
        }
    }
    if (firstFailure) {
        // The failure a person sees names every way through that was tried.
        if (outcome.passedOver.size() > 1) {
            try {
                std::rethrow_exception(firstFailure);
            } catch (const net::ServiceFailure &failure) {
                net::FailureInfo info = failure.info();
                for (qsizetype i = 1; i < outcome.passedOver.size(); ++i)
                    info.alsoTried.append(backendName(outcome.passedOver[i].first) + QStringLiteral("：") +
                                          outcome.passedOver[i].second);
                throw net::ServiceFailure(std::move(info));
            } catch (...) {
                throw;
            }
        }
        std::rethrow_exception(firstFailure);
    }
    throw Failure(QStringLiteral("%1：没有可用的引擎，请在引擎设置中检查顺序和各引擎的设置").arg(hop));
}

QString runWithRetries(net::Service service, const std::function<QString()> &attempt, const net::RetryRule &rule)
{
    HopRunner alone;
    return alone.run(service, rule, attempt);
}

HopRunner &RewriteContext::hopRunner() const
{
    if (runner == nullptr)
        throw std::logic_error("a rewrite was started without its run's hop runner");
    return *runner;
}

} // namespace norvex::engine
