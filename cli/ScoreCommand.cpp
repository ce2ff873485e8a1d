/*
 * Scores a rewrite against its source: runScore reads both files through readArticleFile, stops at
 * the first file that cannot be read with one error line on err, and prints the three figures that
 * scoreLines formats. The rewrite command reuses scoreLines for its own score option.
 */
#include "ScoreCommand.h"

#include "Messages.h"

#include "RewriteCommand.h"

#include "norvex/Errors.h"

namespace norvex::cli {
namespace {

// Adds no line break, unlike the printers in the other commands. It flushes at once, so that
// output on out and err comes out in the order it was written.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString scoreLines(const engine::OriginalityFigures &figures)
{
    // The figures are held in tenths of a percent, and percentText turns each one into text. The
    // "%" that follows each placeholder is literal text, not part of a placeholder.
    return QStringLiteral("原创度 %1%\n保留原文 %2%\n8字重合 %3%\n")
        .arg(engine::percentText(figures.originalityTenths), engine::percentText(figures.keptTenths),
             engine::percentText(figures.containmentTenths));
}

int runScore(const CliOptions &options, std::FILE *out, std::FILE *err)
{
    QString texts[2];
    const QString paths[2] = {options.scoredSource, options.scoredRewrite};
    // The source is read before the rewrite, so a failure on the source returns before the rewrite
    // is read, and at most one error line is printed.
    for (int i = 0; i < 2; ++i) {
        try {
            texts[i] = readArticleFile(paths[i]);
        } catch (const Failure &failure) {
            print(err,
                  messages::withProgramName(messages::cannotReadFile(paths[i], failure.message())) + QLatin1Char('\n'));
            return exitFailure;
        }
    }
    // scoreOriginality takes the source first and the rewrite second, the same order the paths
    // array uses.
    print(out, scoreLines(engine::scoreOriginality(texts[0], texts[1])));
    return exitOk;
}

} // namespace norvex::cli
