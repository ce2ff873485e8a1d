#include "norvex/engine/Modes.h"

#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/TextSplitting.h"

namespace norvex::engine {

using namespace std::chrono_literals;

const std::vector<Mode> &modeTable()
{
    static const std::vector<Mode> table{
        {QStringLiteral("AI1"), QStringLiteral("AI1(原创)"), &rewriteGoogleThenBaidu, 0s},
        {QStringLiteral("AI2"), QStringLiteral("AI2(通顺)"), &rewriteViaGoogle, 20s},
        {QStringLiteral("AI3"), QStringLiteral("AI3(专业)"), &rewriteBaiduThenGoogle, 30s},
        // Rate limits are the retry rule's business: no pause of its own.
        {QStringLiteral("AI4"), QStringLiteral("AI4(智能改写)"), &rewriteWithModel, 0s, true},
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

std::optional<int> articleLengthLimit(const Mode &mode)
{
    if (mode.byChatModel)
        return std::nullopt;
    // AI3 hands the article to Baidu first; AI1 and AI2 to Google.
    return mode.pipeline == &rewriteBaiduThenGoogle ? kBaiduLengthLimit : kGoogleLengthLimit;
}

} // namespace norvex::engine
