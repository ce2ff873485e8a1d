#pragma once

#include "norvex/Utf8.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/ServiceFailure.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The pure parts of the Baidu exchange: reading the translator page and the
// two JSON replies, and building what is sent. No network and no script
// engine here, so each piece can be tested over plain bytes.
namespace norvex::engine::baidu {

using norvex::invalidUtf8Offset;

// Strict UTF-8 decoding; a byte-order mark is kept as U+FEFF. Throws
// ReplyFormatError naming `what` (e.g. "Baidu language detection reply").
QString decodeReplyUtf8(const QByteArray &bytes, const QString &what);

// The same check without decoding: ReplyFormatError naming `what` unless the
// bytes are strict UTF-8.
void checkReplyUtf8(const QByteArray &bytes, const QString &what);

// The first "token: '...'" and "window?gtk = '...'" of the page (? being any
// one character but a line feed) whose value closes on its own line; the
// value is everything up to the next "'". nullopt when there is none. The
// page is given as its UTF-8 bytes, already checked: the translator page is
// some 150 KB, and only the two values are ever decoded.
std::optional<QString> scrapeToken(const QByteArray &page);
std::optional<QString> scrapeGtk(const QByteArray &page);

// value as a JavaScript double-quoted string literal: backslash, double quote
// and the line terminators (LF, CR, U+2028, U+2029) escaped, all else as is.
QString jsStringLiteral(const QString &value);

// The signing script with every "window[l]" replaced by the gtk's literal.
QString substituteGtk(const QString &script, const QString &gtk);

// `lan` of the language detection reply. Throws ReplyFormatError when the
// body is not strict UTF-8 or not a JSON object with a text member `lan`.
QString parseLangDetect(const QByteArray &body);

// "en" for Chinese ("zh"), "zh" for everything else.
QString targetLanguage(const QString &lan);

// The failure a non-zero `errno` of the translation reply stands for: 997
// (cookie) and 998 (sign) sessionRejected, 1022 rateLimited, any other
// serviceError; the code kept as serviceCode.
net::FailureInfo errnoFailure(int code, const QString &detail);

// Every trans_result.data[].dst in order, each followed by two line feeds.
// Throws net::ServiceFailure (errnoFailure) for the service's error object
// with a non-zero errno, and ReplyFormatError when the body is not strict
// UTF-8, not a JSON object, lacks trans_result.data as an array, or holds an
// element without a text dst or a dst that holds what no text may
// (checkReplyText).
QString parseTranslation(const QByteArray &body);

// The seven fields of the translation request, in the order the service reads.
net::FormFields translationForm(const QString &lan, const QString &to, const QString &query, const QString &sign,
                                const QString &token);

} // namespace norvex::engine::baidu
