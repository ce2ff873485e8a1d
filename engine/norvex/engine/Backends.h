#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/GoogleClient.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/engine/TranslationBackend.h"
#include "norvex/net/ServiceFailure.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <exception>
#include <functional>
#include <utility>

namespace norvex::engine {

// The exchanges of the alternative back-ends, one piece at a time, one try
// each (the hop runner gives the retries), each over `route`. Each raises
// net::ServiceFailure (classified), ReplyFormatError or AbortedError, and
// returns its translation shaped as the back-end it stands in for gives it.

// Google's token-free endpoint: the same reply format as the web endpoint's,
// read and classified as that one's (readGoogleReply).
QString translateWithGtx(GoogleDirection direction, const QString &piece, const net::ProxyChoice &route = {});

// Baidu's open API, in requests within its size limit; "dst\n\n" for every
// line, as Baidu's web service gives it: a line cut between two requests
// comes back as one line (its English parts joined by a blank). A reply
// baiduapi::parseReply cannot read is ServiceFailure unreadableReply. When
// `progress` is given, the requests that went through are kept in it, and a
// further try with the same progress goes on from the one that failed.
struct BaiduApiProgress {
    QStringList translatedParts;
};
QString translateWithBaiduApi(const QString &piece, bool toEnglish, const baiduapi::Credentials &credentials,
                              BaiduApiProgress *progress = nullptr, const net::ProxyChoice &route = {});

// One piece alone to the chat model under the instruction. onDelta, when
// given, gets the answer's text as it streams in (the reply is then asked
// for as a stream). A reply cut by the model's length limit raises
// ServiceFailure replyCut: a cut text is never taken for a whole one; a
// reply that cannot be read, ServiceFailure unreadableReply. A reasoning
// model's leading think block (chat::answerStart) is neither returned nor
// handed to onDelta.
QString askChatModel(const ChatSettings &chat, const QString &instruction, const QString &piece,
                     const std::function<void(const QString &delta)> &onDelta = {}, const net::ProxyChoice &route = {});

// No translation or rewrite of a text is many times longer than the text
// (the floor leaves room for a few words of a language that needs more
// letters). A reply that is comes from a broken service or from something
// on the way, and is not passed on as text.
inline constexpr qsizetype kReplyLengthFactor = 16;
inline constexpr qsizetype kReplyLengthFloor = 4096;

// The reply of `service` to `piece`, returned as it is when it is within
// those bounds; else net::ServiceFailure replyTooLong for the service,
// which the next back-end may get around.
QString withinReplyLimit(net::Service service, const QString &piece, QString reply);

// One piece one way through the back-ends of a hop family (`backends`,
// built for the text by backendsFor) on the context's hop runner: each
// back-end's reply is held to withinReplyLimit; a blank translation of a
// piece with text raises EmptyTranslationError naming the hop.
QString translatePiece(HopFamily family, const BackendLine &backends, const QString &piece, bool toEnglish,
                       const RewriteContext &context);

// A model's translation shaped as Baidu's web service gives one: every line
// with text followed by an empty line.
QString shapedAsBaidu(const QString &translation);

// Pipeline of AI4: the article cut into pieces (cutForRewriting), each
// rewritten alone by the chat model, joined with the article's own breaks.
// A piece whose rewrite is blank fails the article (EmptyTranslationError),
// one far longer than the piece too (withinReplyLimit).
// The context's onStream hears the whole rewrite so far as it streams in.
QString rewriteWithModel(const QString &text, const RewriteContext &context);

} // namespace norvex::engine
