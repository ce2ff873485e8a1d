#include "RewriteCommand.h"

#include "HopReport.h"
#include "Messages.h"

#include "ScoreCommand.h"

#include "norvex/Errors.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/ArticlePipeline.h"
#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/FailureInChinese.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Originality.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/TextSplitting.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/settings/CurrentSettings.h"

#include <QFile>
#include <QFileInfo>

namespace norvex::cli {
namespace {

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString readArticleFile(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw FileError(messages::folderIsNoArticle(path));
    return batch::readArticle(path, batch::articleKind(path) == batch::ArticleKind::docx ? batch::ArticleKind::docx
                                                                                         : batch::ArticleKind::txt);
}

namespace {

// The rewrite of standard input or of FILE, with each hop reported on err.
// The engine's diagnostic lines go to err with the program's own messages,
// leaving out nothing but the result.
batch::ArticleOutcome rewriteInput(const CliOptions &options, const QByteArray &standardInput, HopReport &hops,
                                   std::optional<QString> &asRead, std::FILE *err)
{
    const batch::RewriteJob job{engine::modeByName(options.mode), engine::splitTerms(options.search),
                                engine::splitTerms(options.replace)};
    engine::RewriteContext context{settings::currentSettings(), {}, nullptr};
    context.listeners.onHop = [&hops](const engine::HopOutcome &outcome) { hops.heard(outcome); };
    context.listeners.onDiagnostic = [err](const QString &line) { printLine(err, line); };
    if (!options.file.isEmpty()) {
        if (QFileInfo(options.file).isDir())
            return batch::ArticleOutcome::makeFailed(
                std::make_exception_ptr(FileError(messages::folderIsNoArticle(options.file))));
        return batch::rewriteFile(options.file, batch::articleKind(options.file), job, context, &asRead);
    }
    // More than any article can be is too long whatever it holds, as for a file.
    if (standardInput.size() > batch::kMaxTxtBytes) {
        batch::ArticleOutcome tooLong;
        tooLong.kind = batch::ArticleOutcome::Kind::tooLong;
        return tooLong;
    }
    try {
        asRead = batch::decodeTxt(standardInput);
    } catch (const Failure &) {
        return batch::ArticleOutcome::makeFailed(std::current_exception());
    }
    return batch::rewriteText(*asRead, job, context);
}

// The failure's lines on err; returns the exit status.
int reportFailure(const std::exception_ptr &failure, std::FILE *err)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FileError &error) {
        printLine(err, messages::cannotReadArticle(error.message()));
    } catch (const EncodingError &error) {
        printLine(err, messages::cannotReadArticle(error.message()));
    } catch (const ReplacementMismatch &mismatch) {
        printLine(err, messages::termWithoutReplacement(mismatch.message()));
        return exitMismatch;
    } catch (const net::ServiceFailure &serviceFailure) {
        // The technical account, then on a line of its own what it means and
        // what to do, in Chinese (the failure's message carries both).
        const net::FailureInfo &info = serviceFailure.info();
        const QString explanation = net::explainInChinese(info);
        if (!info.detail.isEmpty())
            printLine(err, messages::rewriteFailed(info.detail));
        printLine(err, info.detail.isEmpty() ? messages::rewriteFailed(explanation) : explanation);
    } catch (const Failure &other) {
        // The same two lines for what no service took the blame for (a
        // broken signing script, an empty translation), when it has a sentence.
        printLine(err, messages::rewriteFailed(other.message()));
        const QString explanation = engine::failureInChinese(std::current_exception());
        if (!explanation.isEmpty())
            printLine(err, explanation);
    }
    return exitFailure;
}

void writeOut(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

} // namespace

int runRewrite(const CliOptions &options, const QByteArray &standardInput, std::FILE *out, std::FILE *err)
{
    HopReport hops([err](const QString &lines) { printLine(err, lines); });
    std::optional<QString> asRead;
    const batch::ArticleOutcome outcome = rewriteInput(options, standardInput, hops, asRead, err);
    switch (outcome.kind) {
    case batch::ArticleOutcome::Kind::blank:
        printLine(err, messages::articleIsEmpty());
        return exitUsage;
    case batch::ArticleOutcome::Kind::tooLong:
        writeOut(out, batch::kOverLengthText + QLatin1Char('\n'));
        printLine(err, messages::tooLongForMode(options.mode));
        return exitTooLong;
    case batch::ArticleOutcome::Kind::failed:
        return reportFailure(outcome.failure, err);
    case batch::ArticleOutcome::Kind::rewritten:
        break;
    }
    writeOut(out, outcome.rewrite);
    // A warning, not a failure: the result stands, with the terms written out.
    if (!outcome.lostTerms.isEmpty())
        printLine(err, messages::termsLost(outcome.lostTerms));
    // Against the article as read, so that `score FILE RESULT` agrees.
    if (options.score)
        writeOut(err, scoreLines(*outcome.figures));
    return exitOk;
}

} // namespace norvex::cli
