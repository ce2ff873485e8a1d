#include "RewriteCommand.h"

#include "HopReport.h"
#include "Messages.h"

#include "ScoreCommand.h"

#include "norvex/Errors.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/engine/FailureInChinese.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Originality.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/TextSplitting.h"
#include "norvex/net/ServiceFailure.h"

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
    if (batch::articleKind(path) == batch::ArticleKind::docx)
        return batch::readArticle(path, batch::ArticleKind::docx);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(messages::cannotReadFile(path, file.errorString()));
    return batch::decodeTxt(file.readAll());
}

QString readRewriteInput(const CliOptions &options, const QByteArray &standardInput)
{
    if (options.file.isEmpty())
        return batch::decodeTxt(standardInput);
    return readArticleFile(options.file);
}

int runRewrite(const CliOptions &options, const QByteArray &standardInput, std::FILE *out, std::FILE *err)
{
    QString asRead;
    QString article;
    try {
        asRead = readRewriteInput(options, standardInput);
        article = engine::stripEntities(asRead);
    } catch (const Failure &failure) {
        printLine(err, messages::cannotReadArticle(failure.message()));
        return exitFailure;
    }
    if (engine::hasNoText(article)) {
        printLine(err, messages::articleIsEmpty());
        return exitUsage;
    }

    QString result;
    HopReport hops([err](const QString &lines) { printLine(err, lines); });
    try {
        const engine::HopObserverScope listening([&hops](const engine::HopOutcome &outcome) { hops.heard(outcome); });
        result = engine::modeByName(options.mode).pipeline(article);
    } catch (const net::ServiceFailure &failure) {
        // The technical account, then on a line of its own what it means and
        // what to do, in Chinese (the failure's message carries both).
        const net::FailureInfo &info = failure.info();
        const QString explanation = net::explainInChinese(info);
        if (!info.detail.isEmpty())
            printLine(err, messages::rewriteFailed(info.detail));
        printLine(err, info.detail.isEmpty() ? messages::rewriteFailed(explanation) : explanation);
        return exitFailure;
    } catch (const Failure &failure) {
        // The same two lines for what no service took the blame for (a
        // broken signing script, an empty translation), when it has a sentence.
        printLine(err, messages::rewriteFailed(failure.message()));
        const QString explanation = engine::failureInChinese(std::current_exception());
        if (!explanation.isEmpty())
            printLine(err, explanation);
        return exitFailure;
    }
    const bool tooLong = result == engine::kOverLengthMarker;

    // The replacement fields are split exactly as the window splits its two fields.
    try {
        result =
            engine::applyReplacements(result, engine::splitTerms(options.search), engine::splitTerms(options.replace));
    } catch (const ReplacementMismatch &failure) {
        printLine(err, messages::termWithoutReplacement(failure.message()));
        return exitMismatch;
    }

    const QByteArray bytes = result.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
    if (tooLong) {
        if (!result.endsWith(QLatin1Char('\n')))
            std::fputc('\n', out);
        printLine(err, messages::tooLongForMode(options.mode));
        return exitTooLong;
    }
    // Against the article as read, so that `score FILE RESULT` agrees.
    if (options.score) {
        const QByteArray lines = scoreLines(engine::scoreOriginality(asRead, result)).toUtf8();
        std::fwrite(lines.constData(), 1, static_cast<size_t>(lines.size()), err);
        std::fflush(err);
    }
    return exitOk;
}

} // namespace norvex::cli
