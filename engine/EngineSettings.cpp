/*
 * Names the backends, parses and formats the comma-separated backend order allowed for each
 * translation family, supplies the default instruction texts for rewriting and translation, and
 * masks API keys for display.
 */
#include "norvex/engine/EngineSettings.h"

#include "norvex/Errors.h"

#include <QStringList>

namespace norvex::engine {

QString backendName(Backend backend)
{
    switch (backend) {
    case Backend::web:
        return QStringLiteral("web");
    case Backend::gtx:
        return QStringLiteral("gtx");
    case Backend::api:
        return QStringLiteral("api");
    case Backend::llm:
        return QStringLiteral("llm");
    }
    return {};
}

QVector<Backend> parseBackendOrder(const QString &text, HopFamily family)
{
    // The family name is used only inside the Chinese error messages.
    const QString familyName = family == HopFamily::google ? QStringLiteral("Google") : QStringLiteral("百度");
    // Google allows web, gtx and llm; the other family allows web, api and llm.
    const QVector<Backend> allowed = family == HopFamily::google
                                         ? QVector<Backend>{Backend::web, Backend::gtx, Backend::llm}
                                         : QVector<Backend>{Backend::web, Backend::api, Backend::llm};
    QStringList allowedNames;
    for (const Backend backend : allowed)
        allowedNames.append(backendName(backend));
    QVector<Backend> order;
    // Empty parts are skipped, so "web,,llm," is accepted, while " , " trims to an empty name and
    // fails; " Web , LLM" gives web then llm.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        const auto found = std::find_if(allowed.cbegin(), allowed.cend(),
                                        [&name](Backend backend) { return backendName(backend) == name; });
        if (found == allowed.cend())
            throw Failure(QStringLiteral("%1 翻译没有名为“%2”的引擎（可用：%3）")
                              .arg(familyName, part.trimmed(), allowedNames.join(QLatin1Char(','))));
        // Each backend may appear only once in the order.
        if (order.contains(*found))
            throw Failure(QStringLiteral("%1 翻译的引擎“%2”重复了").arg(familyName, name));
        order.append(*found);
    }
    // Text that is empty or holds only commas is rejected.
    if (order.isEmpty())
        throw Failure(
            QStringLiteral("%1 翻译至少需要一个引擎（可用：%2）").arg(familyName, allowedNames.join(QLatin1Char(','))));
    return order;
}

// The inverse of parsing: for example, " Web ,llm" parses and formats back as "web,llm".
QString backendOrderText(const QVector<Backend> &order)
{
    QStringList names;
    for (const Backend backend : order)
        names.append(backendName(backend));
    return names.join(QLatin1Char(','));
}

QString defaultRewriteInstruction()
{
    return QStringLiteral("你是中文编辑。请改写用户给出的文字：保留原意、事实、人名、地名、数字和段落结构，"
                          "换用不同的措辞和句式，使表达自然通顺。只输出改写后的正文，不要添加任何说明、标题或引号。");
}

QString translationInstruction(bool toEnglish)
{
    const QString language = toEnglish ? QStringLiteral("English") : QStringLiteral("Simplified Chinese");
    // The instruction asks the model to keep the same lines in the same order, empty lines
    // included.
    return QStringLiteral("Translate the user's text into %1. Keep its line structure exactly: the same lines in "
                          "the same order, empty lines included. Output only the translation, without notes.")
        .arg(language);
}

QString maskedKey(const QString &key)
{
    // An empty key stays empty, and keys under 12 characters show only six asterisks. Longer keys
    // keep the first 3 and last 2 characters, so "sk-abcdefghijklmnopq" becomes "sk-…pq".
    if (key.isEmpty())
        return {};
    if (key.size() < 12)
        return QStringLiteral("******");
    return key.left(3) + QStringLiteral("…") + key.right(2);
}

} // namespace norvex::engine
