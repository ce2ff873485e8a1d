#pragma once

#include "norvex/net/HttpSession.h"

#include <QString>

namespace norvex::engine {

// Client of the Baidu Translate web service for exactly one piece of text:
// its own cookie session, token, gtk, script run and sign.
class WebFanyi {
public:
    explicit WebFanyi(const QString &text);
    WebFanyi(const WebFanyi &) = delete;
    WebFanyi &operator=(const WebFanyi &) = delete;

    struct TokenGtk {
        QString token;
        QString gtk;
    };
    struct Languages {
        QString lan;
        QString to;
    };

    QString run();
    TokenGtk get_token_gtk();
    QString generate_sign(const QString &gtk) const;
    Languages lang_detect();
    QString parse_url(const QByteArray &form);

private:
    net::HttpSession session;
    QString baidu_url;
    QString root_url;
    QString lang_url;
    QString trans_url;
    QString query_str;
};

// Pipeline of AI1: Google to English over the whole text, then Baidu back.
QString bdfy(const QString &text);
// Pipeline of AI3: Baidu to English, then the Google round trip.
QString bdfy2(const QString &text);

} // namespace norvex::engine
