#include "norvex/engine/BaiduClient.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/ProgramDir.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/BaiduReply.h"
#include "norvex/engine/ScriptSigning.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/net/HttpStatus.h"
#include "norvex/net/ServiceFailure.h"

#include <QFile>
#include <QStringList>

namespace norvex::engine {
namespace {

// Baidu's pages behave as for this desktop browser; the session sends this
// one header of its own and nothing else.
const QByteArray kUserAgent =
    QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                      "Chrome/72.0.3626.121 Safari/537.36");

net::HttpSession::Options sessionOptions(const net::ProxyChoice &route)
{
    net::HttpSession::Options options;
    options.cookies = true;
    options.userAgent = kUserAgent;
    // libcurl silently sends a request again when a kept-alive connection
    // turns out dead; the exchange never retries, so each request opens its
    // own connection. The cookies live in the session, not the connection.
    options.freshConnectionPerRequest = true;
    options.service = net::Service::baidu;
    options.proxy = route;
    return options;
}

QString readSigningScript()
{
    const QString path = resourcePath(QStringLiteral("webtrans.js"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ScriptError(QStringLiteral("cannot read the signing script %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ScriptError(QStringLiteral("cannot read the signing script %1: %2").arg(path, file.errorString()));
    if (const auto offset = baidu::invalidUtf8Offset(bytes))
        throw ScriptError(QStringLiteral("the signing script %1 is not valid UTF-8 (byte %2)").arg(path).arg(*offset));
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

} // namespace

BaiduClient::BaiduClient(const QString &text, const net::ProxyChoice &route)
    : session(sessionOptions(route)), portalUrl(config::baiduPortalUrl()),
      translatorPageUrl(config::baiduUrl() + QLatin1Char('/')),
      languageDetectUrl(config::baiduUrl() + QStringLiteral("/langdetect")),
      translationUrl(config::baiduUrl() + QStringLiteral("/v2transapi")), pieceText(text)
{}

QString BaiduClient::run()
{
    // The portal visit only collects its cookies; the service checks them.
    (void)get(portalUrl);
    const TokenGtk tokenGtk = fetchTokenAndGtk();
    const QString sign = generateSign(tokenGtk.gtk);
    const Languages languages = detectLanguage();
    return requestTranslation(
        net::formEncode(baidu::translationForm(languages.lan, languages.to, pieceText, sign, tokenGtk.token)));
}

BaiduClient::TokenGtk BaiduClient::fetchTokenAndGtk()
{
    // The first visit sets the page's own cookies; only the second page
    // carries a token that goes with them.
    (void)get(translatorPageUrl);
    const net::HttpReply reply = get(translatorPageUrl);
    // Checked as strict UTF-8 as a whole; only token and gtk are decoded.
    baidu::checkReplyUtf8(reply.body, QStringLiteral("Baidu translator page %1").arg(translatorPageUrl));

    const auto token = baidu::scrapeToken(reply.body);
    if (!token)
        throw ReplyFormatError(
            QStringLiteral("Baidu translator page %1 holds no \"token: '...'\" on one line").arg(translatorPageUrl));
    const auto gtk = baidu::scrapeGtk(reply.body);
    if (!gtk)
        throw ReplyFormatError(QStringLiteral("Baidu translator page %1 holds no \"window.gtk = '...'\" on one line")
                                   .arg(translatorPageUrl));
    return {*token, *gtk};
}

QString BaiduClient::generateSign(const QString &gtk) const
{
    // The script is read for every piece, so a replaced webtrans.js counts
    // from the next piece on; the engine behind it is kept per thread.
    return signWithScript(baidu::substituteGtk(readSigningScript(), gtk), pieceText);
}

BaiduClient::Languages BaiduClient::detectLanguage()
{
    const net::HttpReply reply = postForm(languageDetectUrl, net::formEncode({{QStringLiteral("query"), pieceText}}));
    const QString lan = baidu::parseLangDetect(reply.body);
    return {lan, baidu::targetLanguage(lan)};
}

QString BaiduClient::requestTranslation(const QByteArray &form)
{
    const net::HttpReply reply = postForm(translationUrl, form);
    return baidu::parseTranslation(reply.body);
}

net::HttpReply BaiduClient::get(const QString &url)
{
    net::HttpReply reply = session.get(url.toUtf8());
    net::throwOnFailureStatus(reply, net::Service::baidu);
    return reply;
}

net::HttpReply BaiduClient::postForm(const QString &url, const QByteArray &form)
{
    net::HttpReply reply = session.postForm(url.toUtf8(), form);
    net::throwOnFailureStatus(reply, net::Service::baidu);
    return reply;
}

namespace {

bool isRejectedSign(const net::ServiceFailure &failure)
{
    return failure.info().kind == net::FailureKind::sessionRejected && failure.info().serviceCode == 998;
}

} // namespace

QString translatePieceWithBaidu(const QString &piece, const net::ProxyChoice &route)
{
    // A rejected sign is given exactly one more session of its own (the
    // service may have rotated its gtk in between); when that is refused as
    // well, the script is what is wrong.
    bool freshSignTried = false;
    for (;;) {
        try {
            BaiduClient client(piece, route);
            return client.run();
        } catch (const EmptyTranslationError &) {
            throw;
        } catch (const ReplyFormatError &error) {
            net::FailureInfo info;
            info.service = net::Service::baidu;
            info.kind = net::FailureKind::unreadableReply;
            info.detail = error.message();
            throw net::ServiceFailure(std::move(info));
        } catch (const net::ServiceFailure &failure) {
            if (!isRejectedSign(failure) || freshSignTried)
                throw;
            freshSignTried = true;
        }
    }
}

QString translateWithBaidu(const QString &text, bool toEnglish, const RewriteContext &context)
{
    const BackendLine backends = backendsFor(HopFamily::baidu, context.settings);
    QStringList translations;
    for (const QString &piece : splitForBaidu(text, context.listeners.onDiagnostic))
        translations.append(translatePiece(HopFamily::baidu, backends, piece, toEnglish, context));
    return translations.join(QString());
}

} // namespace norvex::engine
