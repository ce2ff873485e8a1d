/*
 * Builds signed request forms for the Baidu open translation API, turns its JSON replies into text
 * or a net::ServiceFailure, and splits long text into pieces that fit a byte limit. requestForm
 * calls sign with the same query and salt it puts in the form. parseReply decodes strictly, runs
 * JsonReader::validate before Qt parses the text, and turns any error_code other than a success
 * value into a failure through kindOfErrorCode and errorMeaning. splitIntoRequests cuts after a
 * line feed if it can, then after a sentence end, then at a code-point boundary.
 */
#include "norvex/engine/BaiduOpenApi.h"

#include "norvex/Errors.h"
#include "norvex/engine/BaiduReply.h"
#include "norvex/engine/JsonReader.h"
#include "norvex/engine/ReplyText.h"
#include "norvex/net/ServiceFailure.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norvex::engine::baiduapi {

// The signature is the lowercase hex MD5 of appid, query, salt and key joined in that order and
// encoded as UTF-8, so query must be exactly the text sent as "q".
QString sign(const Credentials &credentials, const QString &query, const QString &salt)
{
    const QByteArray signed_ = (credentials.appid + query + salt + credentials.key).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(signed_, QCryptographicHash::Md5).toHex());
}

net::FormFields requestForm(const Credentials &credentials, const QString &query, const QString &from,
                            const QString &to, const QString &salt)
{
    return {{QStringLiteral("q"), query},   {QStringLiteral("from"), from},
            {QStringLiteral("to"), to},     {QStringLiteral("appid"), credentials.appid},
            {QStringLiteral("salt"), salt}, {QStringLiteral("sign"), sign(credentials, query, salt)}};
}

// Unknown codes give an empty string, which throwApiError stores as the serviceMessage.
QString errorMeaning(int code)
{
    switch (code) {
    case 52001:
        return QStringLiteral("请求超时，请重试");
    case 52002:
        return QStringLiteral("系统错误，请重试");
    case 52003:
        return QStringLiteral("未授权用户，请检查 APP ID 是否正确，或者服务是否开通");
    case 54000:
        return QStringLiteral("必填参数为空");
    case 54001:
        return QStringLiteral("签名错误，请检查密钥是否正确");
    case 54003:
        return QStringLiteral("访问频率受限，请降低调用频率，或认证后切换为高级版");
    case 54004:
        return QStringLiteral("账户余额不足，请前往管理控制台为账户充值");
    case 54005:
        return QStringLiteral("长文本请求频繁，请 3 秒后再试");
    case 58000:
        return QStringLiteral("客户端 IP 非法，请检查开放平台中填写的 IP 地址（可留空）");
    case 58001:
        return QStringLiteral("译文语言方向不支持");
    case 58002:
        return QStringLiteral("服务当前已关闭，请前往管理控制台开启服务");
    case 90107:
        return QStringLiteral("认证未通过或未生效，请前往开放平台查看认证进度");
    default:
        return {};
    }
}

namespace {

// Only four codes get a kind of their own; every other code counts as a plain serviceError.
net::FailureKind kindOfErrorCode(int code)
{
    switch (code) {
    case 52001:
        return net::FailureKind::connectionLost;
    case 52002:
        return net::FailureKind::serverError;
    case 54003:
    case 54005:
        return net::FailureKind::rateLimited;
    default:
        return net::FailureKind::serviceError;
    }
}

// Code text that is not a number still throws, with serviceError, serviceCode 0 and no meaning.
// The service's message is cut to 200 characters inside detail.
[[noreturn]] void throwApiError(const QString &codeText, const QString &message)
{
    bool numeric = false;
    const int code = codeText.toInt(&numeric);
    net::FailureInfo info;
    info.service = net::Service::baiduApi;
    info.kind = numeric ? kindOfErrorCode(code) : net::FailureKind::serviceError;
    info.serviceCode = numeric ? code : 0;
    info.serviceMessage = numeric ? errorMeaning(code) : QString();
    info.detail = QStringLiteral("the Baidu open API answered error_code %1 (%2)").arg(codeText, message.left(200));
    throw net::ServiceFailure(info);
}

} // namespace

QString parseReply(const QByteArray &body)
{
    const QString what = QStringLiteral("the Baidu open API reply");
    const QString text = baidu::decodeReplyUtf8(body, what);
    // Depth and grammar by our own reader first: Qt's would accept far
    // deeper nesting.
    JsonReader::validate(text, what);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        throw ReplyFormatError(QStringLiteral("%1 is not a JSON object").arg(what));
    const QJsonObject reply = document.object();
    const QJsonValue errorCode = reply.value(QLatin1String("error_code"));
    // An absent or null error_code means the reply is read as a success.
    if (!errorCode.isUndefined() && !errorCode.isNull()) {
        // A numeric code goes through toLongLong and back to text, so 52000 and "52000" compare
        // the same way.
        const QString codeText =
            errorCode.isString() ? errorCode.toString() : QString::number(errorCode.toVariant().toLongLong());
        // Some replies carry "52000" (success) along with the result.
        if (codeText != QLatin1String("52000") && codeText != QLatin1String("0"))
            throwApiError(codeText, reply.value(QLatin1String("error_msg")).toString());
    }
    const QJsonValue results = reply.value(QLatin1String("trans_result"));
    if (!results.isArray())
        throw ReplyFormatError(QStringLiteral("%1 has no \"trans_result\" array").arg(what));
    QString joined;
    const QJsonArray entries = results.toArray();
    // Each dst is followed by two line feeds, and an empty array gives an empty string. An entry
    // that is not an object reads as an empty object, so it fails the dst check.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue dst = entries.at(i).toObject().value(QLatin1String("dst"));
        if (!dst.isString())
            throw ReplyFormatError(QStringLiteral("%1: entry %2 of trans_result has no text \"dst\"").arg(what).arg(i));
        checkReplyText(dst.toString(), QStringLiteral("the dst of entry %1 of %2").arg(i).arg(what));
        joined += dst.toString();
        joined += QLatin1String("\n\n");
    }
    return joined;
}

namespace {

int utf8Length(QStringView text)
{
    return text.toUtf8().size();
}

// The longest start of `text` within maxBytes that ends after one of the
// given characters; 0 when none does.
qsizetype lastBreakWithin(QStringView text, int maxBytes, QStringView breakAfter)
{
    qsizetype best = 0;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is four bytes in UTF-8, two per half.
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
        if (bytes > maxBytes)
            break;
        if (breakAfter.contains(c) && !(c.isHighSurrogate()))
            best = i + 1;
    }
    return best;
}

// The longest start within maxBytes that does not split a surrogate pair;
// at least one code point, so that every call makes progress.
qsizetype codePointsWithin(QStringView text, int maxBytes)
{
    // The end > 0 test lets the first code point through even when it is wider than maxBytes. For
    // example, with maxBytes 2, "中" gives 1.
    qsizetype end = 0;
    int bytes = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const int width = pair ? 4 : utf8Length(text.mid(end, 1));
        if (bytes + width > maxBytes && end > 0)
            break;
        bytes += width;
        end += pair ? 2 : 1;
    }
    return end;
}

} // namespace

// Joined together, the pieces give back text exactly, and an empty text gives an empty list. For
// example, with maxBytes 6, "你好。再见" (15 bytes) has no break within 6 bytes, so the first cut is
// "你好". Then "。再见" cuts after "。". Then "再见" fits whole, which gives ["你好", "。", "再见"].
QStringList splitIntoRequests(const QString &text, int maxBytes)
{
    static const QString lineEnds = QStringLiteral("\n");
    static const QString sentenceEnds = QStringLiteral("。！？；!?;.…」』”\"'）)");
    QStringList parts;
    QStringView rest(text);
    while (!rest.isEmpty()) {
        if (utf8Length(rest) <= maxBytes) {
            parts.append(rest.toString());
            break;
        }
        // Line feeds are tried before sentence ends, so a cut keeps whole lines whenever one ends
        // within the limit.
        qsizetype cut = lastBreakWithin(rest, maxBytes, lineEnds);
        if (cut == 0)
            cut = lastBreakWithin(rest, maxBytes, sentenceEnds);
        if (cut == 0)
            cut = codePointsWithin(rest, maxBytes);
        parts.append(rest.left(cut).toString());
        rest = rest.mid(cut);
    }
    return parts;
}

} // namespace norvex::engine::baiduapi
