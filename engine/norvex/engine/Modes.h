#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace norvex::engine {

struct RewriteContext;

using Pipeline = QString (*)(const QString &, const RewriteContext &);

// One step of a mode, done to the whole text in pieces: which service, which way.
enum class Hop {
    googleToEnglish, // Google, Chinese to English
    googleRoundTrip, // Google, each piece to English and back to Chinese
    baiduToEnglish,  // Baidu, Chinese to English
    baiduToChinese,  // Baidu, English to Chinese
    modelRewrite,    // the chat model rewrites each piece
};

// The service behind a hop as the report names it: "Google", "百度", "大模型".
QString hopServiceName(Hop hop);
// The longest text, in characters after stripEntities, that the hop's
// splitting takes; nullopt for a hop that cuts a text of any length.
std::optional<int> hopTextLimit(Hop hop);
// The hop for a person: "Google 译成英文" (Chinese) or "Google to English".
QString hopDescription(Hop hop, bool chinese);

// One row of the mode table: everything that differs between modes.
struct Mode {
    QString name;  // "AI1" .. "AI4"
    QString label; // text of the mode's radio button
    std::vector<Hop> hops;
    // Runs the hops (runHops over this row's hops); a test may put another in.
    Pipeline pipeline = nullptr;
    std::chrono::milliseconds batchPause{0};
    // What the mode is good for, in a few Chinese words (the help pictures).
    QString hint;

    // A rewrite by the chat model rather than a round trip of translations:
    // it needs the model set up, and cuts long articles instead of refusing them.
    bool byChatModel() const { return !hops.empty() && hops.front() == Hop::modelRewrite; }
};

const std::vector<Mode> &modeTable();
// The row of that name; throws norvex::Failure for an unknown name.
const Mode &modeByName(const QString &name);

// The hops in order on the text: each hop's result goes to the next, a
// translation that comes back empty fails (EmptyTranslationError), and a
// hop whose splitting refuses its text ends the run with OverLengthError.
QString runHops(const std::vector<Hop> &hops, const QString &text, const RewriteContext &context);

// A mode's rewrite with the protected terms put back, and what became of them.
struct ProtectedRewrite {
    QString text;
    int held = 0;          // protected occurrences in the article
    int kept = 0;          // of them, how many came out as written
    QStringList lostTerms; // the terms that did not, in the article's order
};

// `pipeline` (a mode's) on the text with the context's protected terms
// (settings.protection) put aside: the pipeline sees placeholders, which
// every hop checks and keeps; then the terms are put back. With nothing to
// protect the pipeline runs on the text as it is.
ProtectedRewrite rewriteKeepingTerms(Pipeline pipeline, const QString &text, const RewriteContext &context);

// The longest article, in characters after stripEntities, that the mode's
// first hop takes (its splitting limit); a longer one throws OverLengthError
// without a request. The English of a shorter article may
// still run over the second hop's limit, which only its answer shows.
// nullopt for a mode that cuts an article of any length into pieces.
std::optional<int> articleLengthLimit(const Mode &mode);

// The services a mode's hops go through, in order, each once: "Google, 百度".
QString modeServices(const Mode &mode);

// The modes for a person, one line each: "AI1（Google 译成英文，百度 译回中文）".
QString modeSummary(const Mode &mode, bool chinese);

} // namespace norvex::engine
