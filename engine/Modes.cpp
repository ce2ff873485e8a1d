#include "norvex/engine/Modes.h"

#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/TextSplitting.h"

#include <QStringList>

namespace norvex::engine {

using namespace std::chrono_literals;

namespace {

const std::vector<Hop> kGoogleThenBaidu{Hop::googleToEnglish, Hop::baiduToChinese};
const std::vector<Hop> kViaGoogle{Hop::googleToEnglish, Hop::googleRoundTrip};
const std::vector<Hop> kBaiduThenGoogle{Hop::baiduToEnglish, Hop::googleRoundTrip};
const std::vector<Hop> kModelRewrite{Hop::modelRewrite};

// The hop's name in an empty translation's failure, in English and Chinese.
struct HopStage {
    QString english;
    QString chinese;
};

HopStage stageOf(Hop hop)
{
    switch (hop) {
    case Hop::googleToEnglish:
        return {QStringLiteral("Google to English"), QStringLiteral("Google 中→英")};
    case Hop::googleRoundTrip:
        return {QStringLiteral("the Google round trip"), QStringLiteral("Google 往返翻译")};
    case Hop::baiduToEnglish:
        return {QStringLiteral("Baidu to English"), QStringLiteral("百度 中→英")};
    case Hop::baiduToChinese:
        return {QStringLiteral("Baidu to Chinese"), QStringLiteral("百度 英→中")};
    case Hop::modelRewrite:
        break;
    }
    return {QStringLiteral("the chat model"), QStringLiteral("大模型改写")};
}

QString runHop(Hop hop, const QString &text)
{
    switch (hop) {
    case Hop::googleToEnglish:
        return googleToEnglish(text);
    case Hop::googleRoundTrip:
        return googleRoundTrip(text);
    case Hop::baiduToEnglish:
        return translateWithBaidu(text, true);
    case Hop::baiduToChinese:
        return translateWithBaidu(text, false);
    case Hop::modelRewrite:
        break;
    }
    return rewriteWithModel(text);
}

} // namespace

QString hopServiceName(Hop hop)
{
    switch (hop) {
    case Hop::googleToEnglish:
    case Hop::googleRoundTrip:
        return QStringLiteral("Google");
    case Hop::baiduToEnglish:
    case Hop::baiduToChinese:
        return QStringLiteral("百度");
    case Hop::modelRewrite:
        break;
    }
    return QStringLiteral("大模型");
}

std::optional<int> hopTextLimit(Hop hop)
{
    switch (hop) {
    case Hop::googleToEnglish:
    case Hop::googleRoundTrip:
        return kGoogleLengthLimit;
    case Hop::baiduToEnglish:
    case Hop::baiduToChinese:
        return kBaiduLengthLimit;
    case Hop::modelRewrite:
        break;
    }
    return std::nullopt;
}

QString hopDescription(Hop hop, bool chinese)
{
    switch (hop) {
    case Hop::googleToEnglish:
        return chinese ? QStringLiteral("Google 译成英文") : QStringLiteral("Google to English");
    case Hop::googleRoundTrip:
        return chinese ? QStringLiteral("Google 往返译回中文") : QStringLiteral("a Google round trip back to Chinese");
    case Hop::baiduToEnglish:
        return chinese ? QStringLiteral("百度 译成英文") : QStringLiteral("Baidu to English");
    case Hop::baiduToChinese:
        return chinese ? QStringLiteral("百度 译回中文") : QStringLiteral("Baidu back to Chinese");
    case Hop::modelRewrite:
        break;
    }
    return chinese ? QStringLiteral("由大模型分段直接改写中文")
                   : QStringLiteral("rewritten in Chinese by the chat model, piece by piece");
}

const std::vector<Mode> &modeTable()
{
    static const std::vector<Mode> table{
        {QStringLiteral("AI1"), QStringLiteral("AI1(原创)"), kGoogleThenBaidu, &rewriteGoogleThenBaidu, 0s},
        {QStringLiteral("AI2"), QStringLiteral("AI2(通顺)"), kViaGoogle, &rewriteViaGoogle, 20s},
        {QStringLiteral("AI3"), QStringLiteral("AI3(专业)"), kBaiduThenGoogle, &rewriteBaiduThenGoogle, 30s},
        // Rate limits are the retry rule's business: no pause of its own.
        {QStringLiteral("AI4"), QStringLiteral("AI4(智能改写)"), kModelRewrite, &rewriteWithModel, 0s},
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

QString runHops(const std::vector<Hop> &hops, const QString &text)
{
    QString current = text;
    for (const Hop hop : hops) {
        const QString result = runHop(hop, current);
        // The model checks each of its pieces itself.
        if (hop == Hop::modelRewrite)
            current = result;
        else
            current = nonEmptyTranslation(current, result, stageOf(hop).english, stageOf(hop).chinese);
    }
    return current;
}

QString rewriteGoogleThenBaidu(const QString &text)
{
    return runHops(kGoogleThenBaidu, text);
}

QString rewriteViaGoogle(const QString &text)
{
    return runHops(kViaGoogle, text);
}

QString rewriteBaiduThenGoogle(const QString &text)
{
    return runHops(kBaiduThenGoogle, text);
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
