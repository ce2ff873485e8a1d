#pragma once

#include "norvex/engine/ProtectedTerms.h"
#include "norvex/settings/Layering.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <optional>

namespace norvex::cli {

// Exit statuses of norvexai-cli.
enum ExitStatus : int {
    exitOk = 0,
    exitFailure = 1,
    exitUsage = 2,
    exitTooLong = 3,
    exitMismatch = 4,
    exitIncomplete = 5,
    exitInterrupted = 130, // a batch aborted by a second Ctrl-C, as shells report SIGINT
};

// What the command line says about getting through (rewrite and batch), the
// top layer of settings::layered(); anything unset keeps what the network
// settings file and NORVEX_PROXY give.
using NetworkOverrides = settings::NetworkOverrides;

// What the command line says about the back-ends (rewrite and batch).
struct EngineOptions {
    // The options' own values, the top layer of settings::layered();
    // anything unset keeps what the layers below give.
    settings::EngineOverrides overrides;
    QString llmPromptFile; // the rewriting instruction's file; empty when not given
    // Files whose first line is a key, read at start into the layer below the
    // options (never both a key and its file).
    QString baiduKeyFile;
    QString llmKeyFile;
};

// What the command line says about protected terms (rewrite and batch):
// the terms of --keep and --keep-file replace the stored list when either is
// given; a switch given turns its kind on, else the stored switch counts.
struct ProtectionOptions {
    std::optional<QStringList> terms;
    bool keepNumbers = false;
    bool keepLatin = false;

    engine::TermProtection appliedTo(engine::TermProtection stored) const;
};

// The most a --keep-file may hold: far more than a list a person keeps.
inline constexpr qint64 kMostKeepFileBytes = 64 * 1024;

struct CliOptions {
    enum class Command { help, version, rewrite, batch, score };
    Command command = Command::help;
    bool help = false; // --help after a command: that command's help
    QString mode;      // AI1, AI2, AI3 (as the mode table spells it, whatever was typed)
    QString search;    // text of the search field; empty when not given
    QString replace;   // text of the replacement field; empty when not given
    QString file;      // rewrite: the article file; empty means standard input
    QString source;    // batch
    QString output;    // batch

    // How original a rewrite is: the batch report and the figures.
    QString report;                    // batch: where the report goes; empty means the output folder
    bool score = false;                // rewrite: print the figures on standard error after the result
    QString scoredSource;              // score
    QString scoredRewrite;             // score
    int minimumOriginalityTenths = -1; // batch: the floor; -1 when not set
    bool retryNextMode = false;        // batch: below the floor, rewrite once more in the next mode
    std::optional<int> passes;         // batch: most passes over what a passing failure held back
    bool keepDocxFormat = true;        // batch: a .docx result inside a copy of its original (--docx-format)

    NetworkOverrides network;     // rewrite and batch
    EngineOptions engines;        // rewrite and batch
    ProtectionOptions protection; // rewrite and batch
};

struct ParseResult {
    std::optional<CliOptions> options; // set when the arguments make sense
    QString error;                     // otherwise, what is wrong with them
    bool showUsage = false;            // ... and the general usage should follow (no command at all)
};

// Reads the arguments after the program name.
ParseResult parseArguments(const QStringList &arguments);

// Where a secret (--llm-key, --baidu-key) stands among the arguments after
// the program name: the argument's index and the character its value starts
// at (after "--llm-key=", or 0 for the whole argument). The options are
// walked as parseArguments() walks them, "--" ending them.
struct SecretSpan {
    int argument = 0;
    int from = 0;
    friend bool operator==(const SecretSpan &, const SecretSpan &) = default;
};
QVector<SecretSpan> secretSpans(const QStringList &arguments);

// Overwrites those values in the program's own arguments (argv, the program
// name first) with spaces, as curl does with -u: on Linux and the BSDs that
// is what the process list shows to every local user. Windows shows the
// command line it keeps apart, to the user's own processes only.
void blankSecretArguments(int argc, char **argv, const QVector<SecretSpan> &spans);

QString generalHelp();
QString versionLine(); // "norvexai-cli 2.6.1"
QString rewriteHelp();
QString batchHelp();
QString scoreHelp();

} // namespace norvex::cli
