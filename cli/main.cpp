/*
 * Entry point of the command-line tool. It sets up the console and the application, takes the
 * arguments once and blanks the secret ones in argv, and picks the message language. It then
 * parses the arguments and dispatches to help, version, rewrite, batch or score. Before they run,
 * rewrite and batch apply the network, engine and protection settings in that order, and the first
 * two of these can end the run. Parse errors and unexpected commands return exitUsage.
 */
#include "BatchCommand.h"
#include "CliOptions.h"
#include "Console.h"
#include "Messages.h"
#include "NetworkStartup.h"
#include "RewriteCommand.h"
#include "ScoreCommand.h"

#include "norvex/FileSystem.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/ProgramDir.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace norvex::cli;

namespace {

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace

int main(int argc, char **argv)
{
    // Held until main returns, so that whatever it sets up lasts for the whole run.
    const console::Session consoleSession;
    norvex::files::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    // Taken once: on Linux QCoreApplication::arguments() reads argv anew at
    // each call, and the keys in argv are blanked right away.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    blankSecretArguments(argc, argv, secretSpans(arguments));
    norvex::setProgramDir(QCoreApplication::applicationDirPath());
    messages::useLanguage(messages::languageOfThisSystem());

    // The copy taken above is parsed, not argv, because argv has already been blanked.
    const ParseResult parsed = parseArguments(arguments);
    if (!parsed.options) {
        // Without any command the whole usage is the most useful answer; it
        // goes to standard error like every other usage error.
        print(stderr, parsed.showUsage ? messages::usageErrorWithUsage(parsed.error, generalHelp())
                                       : messages::usageErrorWithHint(parsed.error));
        return exitUsage;
    }
    const CliOptions &options = *parsed.options;
    switch (options.command) {
    case CliOptions::Command::help:
        print(stdout, generalHelp());
        return exitOk;
    case CliOptions::Command::version:
        print(stdout, versionLine());
        return exitOk;
    case CliOptions::Command::rewrite: {
        if (options.help) {
            print(stdout, rewriteHelp());
            return exitOk;
        }
        // A network setting that is rejected counts as a usage error. The engine settings instead
        // return their own status, which is passed on unchanged.
        if (!applyNetworkSettings(options.network, stderr))
            return exitUsage;
        if (const ExitStatus status = applyEngineSettings(options.engines, stderr); status != exitOk)
            return status;
        applyProtection(options.protection, stderr);
        QByteArray input;
        // Standard input is read only when no FILE is given. If stdin cannot be opened, input
        // stays empty and is still handed to runRewrite.
        if (options.file.isEmpty()) {
            QFile in;
            // One byte past the longest article tells one that is too long.
            if (in.open(stdin, QIODevice::ReadOnly))
                input = in.read(norvex::batch::kMaxTxtBytes + 1);
        }
        const int status = runRewrite(options, input, stdout, stderr);
        // Flushed before main returns the status, so that no output is left in the stdout buffer.
        std::fflush(stdout);
        return status;
    }
    case CliOptions::Command::batch:
        if (options.help) {
            print(stdout, batchHelp());
            return exitOk;
        }
        if (!applyNetworkSettings(options.network, stderr))
            return exitUsage;
        if (const ExitStatus status = applyEngineSettings(options.engines, stderr); status != exitOk)
            return status;
        applyProtection(options.protection, stderr);
        return runBatch(options, stderr);
    case CliOptions::Command::score:
        if (options.help) {
            print(stdout, scoreHelp());
            return exitOk;
        }
        return runScore(options, stdout, stderr);
    }
    // Reached only if command holds a value that none of the cases above handles; this is treated
    // as a usage error.
    return exitUsage;
}
