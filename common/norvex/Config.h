#pragma once

#include <QString>
#include <QtGlobal>

namespace norvex::config {

// Each value is the build setting of the same name, unless the environment
// variable of that name is set (and, for numbers, valid).

QString googleUrl();      // NORVEX_GOOGLE_URL, without trailing slash
QString baiduPortalUrl(); // NORVEX_BAIDU_PORTAL_URL
QString baiduUrl();       // NORVEX_BAIDU_URL, without trailing slash
QString googleGtxUrl();   // NORVEX_GOOGLE_GTX_URL, without trailing slash
QString baiduApiUrl();    // NORVEX_BAIDU_API_URL, without trailing slash
QString llmUrl();         // NORVEX_LLM_URL (empty unless set), without trailing slash
QString homeUrl();        // NORVEX_HOME_URL
QString feedbackHost();   // NORVEX_FEEDBACK_HOST
quint16 feedbackPort();   // NORVEX_FEEDBACK_PORT

struct TokenKey {
    quint32 part1 = 0;
    quint32 part2 = 0;
};
// NORVEX_GOOGLE_TKK, "part1.part2". A malformed value raises norvex::Failure.
TokenKey googleTokenKey();

long connectTimeoutSeconds(); // NORVEX_CONNECT_TIMEOUT
long stallTimeoutSeconds();   // NORVEX_STALL_TIMEOUT
// NORVEX_REQUEST_TIMEOUT: the whole of one request, connection included, so
// a server that trickles bytes cannot keep it alive.
long requestTimeoutSeconds();
// NORVEX_SCRIPT_TIMEOUT: how long one run of the signing script may take
// (5 seconds unless set); a script that never returns is stopped after it.
long scriptTimeoutSeconds();

} // namespace norvex::config
