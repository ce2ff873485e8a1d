#pragma once

#include "norvex/engine/RewriteContext.h"
#include "norvex/net/HttpSession.h"

#include <QString>

namespace norvex::engine {

// Client of the Baidu Translate web service for exactly one piece of text:
// its own cookie session, token, gtk, script run and sign.
class BaiduClient {
public:
    explicit BaiduClient(const QString &text, const net::ProxyChoice &route = {});
    BaiduClient(const BaiduClient &) = delete;
    BaiduClient &operator=(const BaiduClient &) = delete;

    struct TokenGtk {
        QString token;
        QString gtk;
    };
    struct Languages {
        QString lan;
        QString to;
    };

    QString run();
    TokenGtk fetchTokenAndGtk();
    QString generateSign(const QString &gtk) const;
    Languages detectLanguage();
    QString requestTranslation(const QByteArray &form);

private:
    // A request whose failure status (429, 403, 5xx...) is thrown as a
    // net::ServiceFailure for Baidu before its body is read.
    net::HttpReply get(const QString &url);
    net::HttpReply postForm(const QString &url, const QByteArray &form);

    net::HttpSession session;
    QString portalUrl;
    QString translatorPageUrl;
    QString languageDetectUrl;
    QString translationUrl;
    QString pieceText;
};

// One try of a piece through a fresh client (its own session); the hop
// runner gives the retries (a stale cookie 997, a rate limit 1022 or 429 and
// other transient failures). A rejected sign (998) gets one fresh session at
// once and then fails. Every failure of the exchange, an unreadable
// reply included, comes out as a net::ServiceFailure for Baidu (a missing or
// broken signing script stays a ScriptError).
QString translatePieceWithBaidu(const QString &piece, const net::ProxyChoice &route = {});

// Each Baidu-profile piece of the text through a client of its own (or
// another of Baidu's back-ends), the translations joined in order. A text
// over the profile's limit throws OverLengthError before any request.
QString translateWithBaidu(const QString &text, bool toEnglish, const RewriteContext &context);

// Pipeline of AI1: Google to English over the whole text, then Baidu back
// (the mode table's hops, run in Modes.cpp).
QString rewriteGoogleThenBaidu(const QString &text, const RewriteContext &context);
// Pipeline of AI3: Baidu to English, then the Google round trip.
QString rewriteBaiduThenGoogle(const QString &text, const RewriteContext &context);

} // namespace norvex::engine
