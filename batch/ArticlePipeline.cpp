#include "norvex/batch/ArticlePipeline.h"

#include "norvex/Errors.h"
#include "norvex/batch/ArticleFailure.h"
#include "norvex/engine/CodePoints.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/TextSplitting.h"

#include <memory>

namespace norvex::batch {

ArticleOutcome ArticleOutcome::makeFailed(std::exception_ptr failure)
{
    ArticleOutcome outcome;
    outcome.kind = Kind::failed;
    outcome.failure = std::move(failure);
    return outcome;
}

PreparedArticle prepareArticle(const QString &asRead, const engine::Mode &mode)
{
    PreparedArticle prepared;
    prepared.stripped = engine::stripEntities(asRead);
    // Nothing to rewrite: no request, and no empty file that would pass for a rewrite.
    if (engine::hasNoText(prepared.stripped)) {
        prepared.verdict = PreparedArticle::Verdict::blank;
        return prepared;
    }
    const std::optional<int> limit = engine::articleLengthLimit(mode);
    const int characters = engine::codePointCount(prepared.stripped);
    if (limit && characters > *limit) {
        prepared.verdict = PreparedArticle::Verdict::tooLong;
        prepared.excess = LengthExcess{characters, *limit};
    }
    return prepared;
}

ArticleOutcome rewritePrepared(const QString &asRead, const PreparedArticle &prepared, const RewriteJob &job,
                               const engine::RewriteContext &context)
{
    ArticleOutcome outcome;
    switch (prepared.verdict) {
    case PreparedArticle::Verdict::blank:
        outcome.kind = ArticleOutcome::Kind::blank;
        return outcome;
    case PreparedArticle::Verdict::tooLong:
        outcome.kind = ArticleOutcome::Kind::tooLong;
        outcome.excess = prepared.excess;
        return outcome;
    case PreparedArticle::Verdict::ready:
        break;
    }
    try {
        // A single rewrite is a run of its own; a batch brings its run's runner.
        std::optional<engine::HopRunner> ownRunner;
        engine::RewriteContext withRunner = context;
        if (withRunner.runner == nullptr)
            withRunner.runner = &ownRunner.emplace();
        engine::ProtectedRewrite result;
        try {
            result = engine::rewriteKeepingTerms(job.mode.pipeline, prepared.stripped, withRunner);
        } catch (const OverLengthError &overLength) {
            // A hop's splitting refused its text (the translation, not the
            // article, ran over the next service's limit). Too long is too
            // long: no pause is spent on it.
            outcome.kind = ArticleOutcome::Kind::tooLong;
            outcome.excess = LengthExcess{overLength.characters(), overLength.limit()};
            return outcome;
        }
        // A mode that failed made its own waits (retries); one that returned spaces out the next.
        outcome.costsPause = true;
        outcome.protectedHeld = result.held;
        outcome.protectedKept = result.kept;
        outcome.lostTerms = result.lostTerms;
        // The replacement list works on the terms as written, after they are back.
        outcome.rewrite = engine::applyReplacements(result.text, job.searchTerms, job.replacements);
        outcome.figures = engine::scoreOriginality(asRead, outcome.rewrite);
        outcome.kind = ArticleOutcome::Kind::rewritten;
    } catch (const AbortedError &) {
        throw;
    } catch (...) {
        outcome.kind = ArticleOutcome::Kind::failed;
        outcome.failure = std::current_exception();
    }
    return outcome;
}

ArticleOutcome rewriteText(const QString &asRead, const RewriteJob &job, const engine::RewriteContext &context)
{
    return rewritePrepared(asRead, prepareArticle(asRead, job.mode), job, context);
}

ArticleOutcome rewriteFile(const QString &path, ArticleKind kind, const RewriteJob &job,
                           const engine::RewriteContext &context, std::optional<QString> *asRead)
{
    QString article;
    try {
        article = readArticle(path, kind == ArticleKind::none ? ArticleKind::txt : kind);
    } catch (const FileTooLargeError &) {
        // Far over what any mode can rewrite, whatever it holds: too long,
        // before any request.
        ArticleOutcome outcome;
        outcome.kind = ArticleOutcome::Kind::tooLong;
        return outcome;
    } catch (const AbortedError &) {
        throw;
    } catch (...) {
        return ArticleOutcome::makeFailed(std::make_exception_ptr(unreadableArticle(std::current_exception(), kind)));
    }
    if (asRead != nullptr)
        *asRead = article;
    return rewriteText(article, job, context);
}

} // namespace norvex::batch
