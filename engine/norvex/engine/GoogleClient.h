#pragma once

#include "norvex/net/HttpSession.h"
#include "norvex/net/ServiceFailure.h"

#include <QByteArray>
#include <QString>

namespace norvex::engine {

// The two directions of the Google web endpoint; each has its own fixed query.
enum class GoogleDirection {
    ToEnglish, // sl=zh-CN, tl=en (also carries swap=1)
    ToChinese, // sl=en, tl=zh-CN
};

// The full GET address of one request: the configured base address,
// "/translate_a/single?", the direction's fixed query (which ends in "&"), a
// further "&", then tk and q, both form-encoded.
QByteArray googleRequestUrl(GoogleDirection direction, const QString &tk, const QString &text);

// Gathers the translated text of a reply: decodes the body by the charset of
// contentType (UTF-8 when none is declared), parses it as JSON and joins the
// first element of every segment in reply[0]: a text as it stands (a leading
// U+FEFF kept); a segment whose first element is null (such as the
// romanisation segment at the end) adds nothing. Nothing is trimmed. Throws
// ReplyFormatError for an unknown charset, undecodable bytes, a body that is
// not JSON or nests too deep, a shape that cannot be walked as a list of
// segments (a segment that is empty or starts with anything but a text or
// null: a number, true, false, an array or object), or a text that holds
// what no text may (checkReplyText).
QString parseGoogleReply(const QByteArray &body, const QByteArray &contentType);

// Whether a reply body is Google's "Sorry... unusual traffic" HTML page,
// which it sends instead of a translation to a client it is limiting.
bool isGoogleSorryPage(const QByteArray &body);

// A reply of either Google endpoint (the web one, the token-free one), read
// and classified alike, as the failure of `service`: a failure status (429,
// 503, 403, 5xx), the "unusual traffic" page (rateLimited, with the reply's
// Retry-After) and a reply parseGoogleReply cannot read (unreadableReply,
// its English account as the detail, with the reply's status).
QString readGoogleReply(const net::HttpReply &reply, net::Service service);

// Sends one request with its own fresh connection, no cookies and no headers
// of our own, and returns the gathered text (readGoogleReply); one try: the
// hop runner gives the retries. AbortedError when aborted.
QString googleTranslate(GoogleDirection direction, const QString &tk, const QString &text,
                        const net::ProxyChoice &route = {});

} // namespace norvex::engine
