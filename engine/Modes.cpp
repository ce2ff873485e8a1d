#include "norvex/engine/Modes.h"

#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/ProtectedTerms.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/engine/TextSplitting.h"

#include <QStringList>

namespace norvex::engine {

using namespace std::chrono_literals;

namespace {

const std::vector<Hop> kGoogleThenBaidu{Hop::googleToEnglish, Hop::baiduToChinese};
const std::vector<Hop> kViaGoogle{Hop::googleToEnglish, Hop::googleRoundTrip};
const std::vector<Hop> kBaiduThenGoogle{Hop::baiduToEnglish, Hop::googleRoundTrip};
const std::vector<Hop> kModelRewrite{Hop::modelRewrite};

// What the mode table, the report and the help say about a hop.
struct HopFacts {
    QString service;          // as the report names it
    std::optional<int> limit; // the longest text its splitting takes
    QString stageEnglish;     // in an empty translation's failure
    QString stageChinese;
    QString descriptionEnglish; // for a person
    QString descriptionChinese;
};

const HopFacts &factsOf(Hop hop)
{
    static const HopFacts googleToEnglishFacts{QStringLiteral("Google"),
                                               kGoogleLengthLimit,
                                               QStringLiteral("Google to English"),
                                               QStringLiteral("Google 中→英"),
                                               QStringLiteral("Google to English"),
                                               QStringLiteral("Google 译成英文")};
    static const HopFacts googleRoundTripFacts{QStringLiteral("Google"),
                                               kGoogleLengthLimit,
                                               QStringLiteral("the Google round trip"),
                                               QStringLiteral("Google 往返翻译"),
                                               QStringLiteral("a Google round trip back to Chinese"),
                                               QStringLiteral("Google 往返译回中文")};
    static const HopFacts baiduToEnglishFacts{QStringLiteral("百度"),
                                              kBaiduLengthLimit,
                                              QStringLiteral("Baidu to English"),
                                              QStringLiteral("百度 中→英"),
                                              QStringLiteral("Baidu to English"),
                                              QStringLiteral("百度 译成英文")};
    static const HopFacts baiduToChineseFacts{QStringLiteral("百度"),
                                              kBaiduLengthLimit,
                                              QStringLiteral("Baidu to Chinese"),
                                              QStringLiteral("百度 英→中"),
                                              QStringLiteral("Baidu back to Chinese"),
                                              QStringLiteral("百度 译回中文")};
    static const HopFacts modelRewriteFacts{QStringLiteral("大模型"),
                                            std::nullopt,
                                            QStringLiteral("the chat model"),
                                            QStringLiteral("大模型改写"),
                                            QStringLiteral("rewritten in Chinese by the chat model, piece by piece"),
                                            QStringLiteral("由大模型分段直接改写中文")};
    switch (hop) {
    case Hop::googleToEnglish:
        return googleToEnglishFacts;
    case Hop::googleRoundTrip:
        return googleRoundTripFacts;
    case Hop::baiduToEnglish:
        return baiduToEnglishFacts;
    case Hop::baiduToChinese:
        return baiduToChineseFacts;
    case Hop::modelRewrite:
        break;
    }
    return modelRewriteFacts;
}

QString runHop(Hop hop, const QString &text, const RewriteContext &context)
{
    switch (hop) {
    case Hop::googleToEnglish:
        return googleToEnglish(text, context);
    case Hop::googleRoundTrip:
        return googleRoundTrip(text, context);
    case Hop::baiduToEnglish:
        return translateWithBaidu(text, true, context);
    case Hop::baiduToChinese:
        return translateWithBaidu(text, false, context);
    case Hop::modelRewrite:
        break;
    }
    return rewriteWithModel(text, context);
}

} // namespace

QString hopServiceName(Hop hop)
{
    return factsOf(hop).service;
}

std::optional<int> hopTextLimit(Hop hop)
{
    return factsOf(hop).limit;
}

QString hopDescription(Hop hop, bool chinese)
{
    return chinese ? factsOf(hop).descriptionChinese : factsOf(hop).descriptionEnglish;
}

const std::vector<Mode> &modeTable()
{
    static const std::vector<Mode> table{
        {QStringLiteral("AI1"), QStringLiteral("AI1(原创)"), kGoogleThenBaidu, &rewriteGoogleThenBaidu, 0s,
         QStringLiteral("改写幅度大，侧重原创度")},
        {QStringLiteral("AI2"), QStringLiteral("AI2(通顺)"), kViaGoogle, &rewriteViaGoogle, 20s,
         QStringLiteral("全程 Google，语句更通顺")},
        {QStringLiteral("AI3"), QStringLiteral("AI3(专业)"), kBaiduThenGoogle, &rewriteBaiduThenGoogle, 30s,
         QStringLiteral("百度与 Google 结合")},
        // Rate limits are the retry rule's business: no pause of its own.
        {QStringLiteral("AI4"), QStringLiteral("AI4(智能改写)"), kModelRewrite, &rewriteWithModel, 0s,
         QStringLiteral("大模型直接改写中文")},
    };
    return table;
}

const Mode &modeByName(const QString &name)
{
    for (const Mode &mode : modeTable()) {
        if (mode.name == name)
            return mode;
    }
    throw Failure(QStringLiteral("unknown rewrite mode \"%1\"").arg(name));
}

QString runHops(const std::vector<Hop> &hops, const QString &text, const RewriteContext &context)
{
    QString current = text;
    for (const Hop hop : hops) {
        const QString result = runHop(hop, current, context);
        // The model checks each of its pieces itself.
        if (hop == Hop::modelRewrite)
            current = result;
        else
            current = nonEmptyTranslation(current, result, factsOf(hop).stageEnglish, factsOf(hop).stageChinese);
    }
    return current;
}

QString rewriteGoogleThenBaidu(const QString &text, const RewriteContext &context)
{
    return runHops(kGoogleThenBaidu, text, context);
}

QString rewriteViaGoogle(const QString &text, const RewriteContext &context)
{
    return runHops(kViaGoogle, text, context);
}

QString rewriteBaiduThenGoogle(const QString &text, const RewriteContext &context)
{
    return runHops(kBaiduThenGoogle, text, context);
}

ProtectedRewrite rewriteKeepingTerms(Pipeline pipeline, const QString &text, const RewriteContext &context)
{
    if (context.settings.protection.isEmpty())
        return {pipeline(text, context), 0, 0, {}};
    ProtectedArticle article(text, context.settings.protection);
    if (article.held() == 0)
        return {pipeline(text, context), 0, 0, {}};
    RewriteContext masking = context;
    masking.protectedArticle = &article;
    ProtectedRewrite rewrite;
    rewrite.text = article.restored(pipeline(article.masked(), masking));
    rewrite.held = article.held();
    rewrite.kept = article.kept();
    rewrite.lostTerms = article.lostTerms();
    return rewrite;
}

std::optional<int> articleLengthLimit(const Mode &mode)
{
    return mode.hops.empty() ? std::nullopt : hopTextLimit(mode.hops.front());
}

QString modeServices(const Mode &mode)
{
    QStringList services;
    for (const Hop hop : mode.hops) {
        if (!services.contains(hopServiceName(hop)))
            services.append(hopServiceName(hop));
    }
    return services.join(QStringLiteral(", "));
}

QString modeSummary(const Mode &mode, bool chinese)
{
    QStringList steps;
    for (const Hop hop : mode.hops)
        steps.append(hopDescription(hop, chinese));
    return chinese ? QStringLiteral("%1（%2）").arg(mode.name, steps.join(QStringLiteral("，")))
                   : QStringLiteral("%1 (%2)").arg(mode.name, steps.join(QStringLiteral(", then ")));
}

} // namespace norvex::engine
