#pragma once

#include "norvex/batch/ArticleFiles.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Originality.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// One article's way, the same for the window's single rewrite, a batch and
// the command line: read (bounded) → strip once → blank and length checks →
// the mode → the replacement list → the originality figures, with a typed
// outcome that each front end only presents.
namespace norvex::batch {

// What is done to every article of one action: the mode and the
// replacement list (as split from the two fields).
struct RewriteJob {
    engine::Mode mode;
    QStringList searchTerms;
    QStringList replacements;
};

// A text over a hop's limit: its length in characters and the limit it ran
// over. Before any request, the article after stripping against the mode's
// limit; when a service's translation, not the article, ran over the next
// service's limit, that translation's length and that limit.
struct LengthExcess {
    int characters = 0;
    int limit = 0;
};

struct ArticleOutcome {
    enum class Kind {
        rewritten, // rewrite and figures are set
        tooLong,   // excess is set, unless a file was too large to read
        blank,     // nothing but white space and entities
        failed,    // failure holds why (a file, a service, the replacement list...)
    };
    Kind kind = Kind::failed;
    QString rewrite; // after the replacement list
    std::optional<engine::OriginalityFigures> figures;
    std::optional<LengthExcess> excess;
    std::exception_ptr failure;
    // The protected terms (RunSettings::protection) of a rewritten article:
    // how many occurrences it held, how many came out as written ("保护词
    // 12/12"), and the terms that did not ("保护词未保留：诺维科技"); the
    // rewrite holds no placeholder either way.
    int protectedHeld = 0;
    int protectedKept = 0;
    QStringList lostTerms;
    // Whether a batch waits the mode's pause after this article: it does
    // after every article that was rewritten or failed on the way; not after
    // a blank, too long or unreadable one.
    bool costsPause = false;

    static ArticleOutcome makeFailed(std::exception_ptr failure);
};

// The checks before any request, on an article's text as read or typed.
struct PreparedArticle {
    enum class Verdict { ready, blank, tooLong };
    Verdict verdict = Verdict::ready;
    QString stripped; // entities removed: what the mode is given
    std::optional<LengthExcess> excess;
};
PreparedArticle prepareArticle(const QString &asRead, const engine::Mode &mode);

// The mode on a prepared article under `context` (its settings, listeners
// and the run's hop runner; a context without a runner is a run of its own,
// a single rewrite), then the replacement list and the figures (the article
// as read against the rewrite). Failures come back in the outcome; only an
// abort is thrown (AbortedError), since then nobody waits for an outcome.
ArticleOutcome rewritePrepared(const QString &asRead, const PreparedArticle &prepared, const RewriteJob &job,
                               const engine::RewriteContext &context);

// prepareArticle and rewritePrepared on a text.
ArticleOutcome rewriteText(const QString &asRead, const RewriteJob &job, const engine::RewriteContext &context);

// An article file read through the bounded reader (.docx as a document,
// anything else as UTF-8 or GBK text), then rewriteText. A file too large to
// be an article is too long; one that cannot be read or decoded fails with
// FileError or EncodingError. The article as read is handed back through
// asRead when given and the file could be read.
ArticleOutcome rewriteFile(const QString &path, ArticleKind kind, const RewriteJob &job,
                           const engine::RewriteContext &context, std::optional<QString> *asRead = nullptr);

} // namespace norvex::batch
