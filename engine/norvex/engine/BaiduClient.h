#pragma once

#include "norvex/net/HttpSession.h"

#include <QString>

namespace norvex::engine {

// Client of the Baidu Translate web service for exactly one piece of text:
// its own cookie session, token, gtk, script run and sign.
class BaiduClient {
public:
    explicit BaiduClient(const QString &text);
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
    net::HttpSession session;
    QString portalUrl;
    QString translatorPageUrl;
    QString languageDetectUrl;
    QString translationUrl;
    QString pieceText;
};

// Pipeline of AI1: Google to English over the whole text, then Baidu back.
QString rewriteGoogleThenBaidu(const QString &text);
// Pipeline of AI3: Baidu to English, then the Google round trip.
QString rewriteBaiduThenGoogle(const QString &text);

} // namespace norvex::engine
