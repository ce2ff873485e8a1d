#pragma once

#include "norvex/net/FormEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The pure parts of Baidu's open translation API (/api/trans/vip/translate):
// the sign, the form, the reply and the request size limit. No network here.
namespace norvex::engine::baiduapi {

// What the user registered with the open platform. The key signs requests
// and is never sent, shown or logged.
struct Credentials {
    QString appid;
    QString key;

    bool isComplete() const { return !appid.trimmed().isEmpty() && !key.trimmed().isEmpty(); }
    friend bool operator==(const Credentials &, const Credentials &) = default;
};

// The API takes at most this many UTF-8 bytes of text a request.
inline constexpr int kMaxQueryBytes = 6000;

// MD5 of appid + q + salt + key (UTF-8), in lower-case hex, as the API
// checks it.
QString sign(const Credentials &credentials, const QString &query, const QString &salt);

// The form of one request: q, from, to, appid, salt, sign.
net::FormFields requestForm(const Credentials &credentials, const QString &query, const QString &from,
                            const QString &to, const QString &salt);

// The translation in a reply: every trans_result entry's dst followed by an
// empty line ("dst\n\n"), the shape the web service's translations have, so
// a result does not depend on which of the two served it. A reply with an
// error_code raises net::ServiceFailure (apiFailure below); anything else
// unreadable ReplyFormatError (a dst that is no text, or holds what no text
// may: checkReplyText, among them).
QString parseReply(const QByteArray &body);

// The Chinese meaning of one of the API's error codes (52001-58002, 90107),
// with what to do; empty for a code it does not know.
QString errorMeaning(int code);

// The text cut into requests of at most maxBytes UTF-8 bytes each, at line
// ends where it can be (the API translates line by line), else at sentence
// ends, else between code points. Joined, the parts give the text back.
QStringList splitIntoRequests(const QString &text, int maxBytes = kMaxQueryBytes);

} // namespace norvex::engine::baiduapi
