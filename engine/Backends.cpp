#include "norvex/engine/Backends.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/engine/ChatCompletion.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/RewritePieces.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/HttpSession.h"
#include "norvex/net/HttpStatus.h"
#include "norvex/net/NetworkSettings.h"

#include <QRandomGenerator>

#include <algorithm>
#include <optional>
#include <utility>

namespace norvex::engine {

namespace {

// A reply that arrived but cannot be read, as the failure of the service
// that sent it: named, explained in Chinese, and worth the next back-end.
[[noreturn]] void throwUnreadable(net::Service service, const ReplyFormatError &error)
{
    net::FailureInfo info;
    info.service = service;
    info.kind = net::FailureKind::unreadableReply;
    info.detail = error.message();
    throw net::ServiceFailure(std::move(info));
}

} // namespace

QString translateWithGtx(GoogleDirection direction, const QString &piece)
{
    QByteArray url = config::googleGtxUrl().toUtf8();
    url += direction == GoogleDirection::ToEnglish ? "/translate_a/single?client=gtx&sl=zh-CN&tl=en&dt=t&q="
                                                   : "/translate_a/single?client=gtx&sl=en&tl=zh-CN&dt=t&q=";
    url += net::formEncode(piece);
    net::HttpSession::Options options;
    options.freshConnectionPerRequest = true;
    options.service = net::Service::googleGtx;
    net::HttpSession session(options);
    return readGoogleReply(session.get(url), net::Service::googleGtx);
}

QString translateWithBaiduApi(const QString &piece, bool toEnglish, const baiduapi::Credentials &credentials,
                              BaiduApiProgress *progress)
{
    const QByteArray url = config::baiduApiUrl().toUtf8() + "/api/trans/vip/translate";
    BaiduApiProgress ownProgress;
    QStringList &translated = (progress != nullptr ? *progress : ownProgress).translatedParts;
    const QStringList parts = baiduapi::splitIntoRequests(piece);
    for (qsizetype i = translated.size(); i < parts.size(); ++i) {
        const QString salt = QString::number(QRandomGenerator::global()->bounded(1'000'000'000));
        const QByteArray form =
            net::formEncode(baiduapi::requestForm(credentials, parts[i], QStringLiteral("auto"),
                                                  toEnglish ? QStringLiteral("en") : QStringLiteral("zh"), salt));
        net::HttpSession::Options options;
        options.service = net::Service::baiduApi;
        net::HttpSession session(options);
        const net::HttpReply reply = session.postForm(url, form);
        net::throwOnFailureStatus(reply, net::Service::baiduApi);
        try {
            translated.append(baiduapi::parseReply(reply.body));
        } catch (const ReplyFormatError &error) {
            throwUnreadable(net::Service::baiduApi, error);
        }
    }
    QString joined;
    for (qsizetype i = 0; i < translated.size(); ++i) {
        QString part = translated[i];
        // A part that ends inside a line (the line was longer than a
        // request) continues on the next part's first line: no paragraph
        // break between them, as the web service gives the whole line.
        const bool lineGoesOn = i + 1 < parts.size() && !parts[i].endsWith(QLatin1Char('\n'));
        if (lineGoesOn && part.endsWith(QLatin1String("\n\n"))) {
            part.chop(2);
            if (toEnglish && !part.isEmpty() && !part.back().isSpace())
                part += QLatin1Char(' ');
        }
        joined += part;
    }
    return joined;
}

namespace {

// A key the service quotes back in its error text stays out of our messages.
[[noreturn]] void throwWithoutKey(net::FailureInfo info, const QString &key)
{
    if (!key.isEmpty()) {
        info.detail.replace(key, maskedKey(key));
        info.serviceMessage.replace(key, maskedKey(key));
    }
    if (info.kind == net::FailureKind::keyRejected)
        info.serviceMessage =
            key.isEmpty() ? QStringLiteral("未填写密钥") : QStringLiteral("密钥 %1").arg(maskedKey(key));
    throw net::ServiceFailure(info);
}

[[noreturn]] void throwCut(const QString &piece)
{
    net::FailureInfo info;
    info.service = net::Service::llm;
    info.kind = net::FailureKind::replyCut;
    info.detail =
        QStringLiteral("the chat model stopped at its length limit on a piece of %1 characters").arg(piece.size());
    throw net::ServiceFailure(info);
}

} // namespace

QString askChatModel(const ChatSettings &chat, const QString &instruction, const QString &piece,
                     const std::function<void(const QString &delta)> &onDelta)
{
    const QByteArray url = chat.url.toUtf8() + "/chat/completions";
    const bool stream = static_cast<bool>(onDelta);
    const QByteArray body = chat::requestBody({chat.model, instruction, piece, stream});
    net::HttpSession::Options options;
    options.service = net::Service::llm;
    options.headers = {QByteArrayLiteral("Content-Type: application/json")};
    if (!chat.key.isEmpty())
        options.headers.append("Authorization: Bearer " + chat.key.toUtf8());
    try {
        net::HttpSession session(options);
        chat::StreamReader reader;
        QString streamed;
        chat::AnswerFinder answer;
        const net::HttpSession::BodyChunkSink sink = [&](const QByteArray &bytes) {
            const QString delta = reader.feed(bytes);
            if (delta.isEmpty())
                return;
            streamed += delta;
            answer.read(delta);
            // A reasoning model's thoughts are not the answer: nothing
            // of them is shown, not even while they come in.
            const std::optional<qsizetype> answerStart = answer.startSoFar();
            if (answerStart && *answerStart < streamed.size())
                onDelta(streamed.mid(*answerStart));
        };
        try {
            const net::HttpReply reply = session.post(url, body, stream ? sink : net::HttpSession::BodyChunkSink());
            chat::checkStatus(reply.status, reply.body, reply.retryAfter);
            if (stream) {
                if (reader.finishReason() == QLatin1String("length"))
                    throwCut(piece);
                if (!reader.done() && reader.finishReason().isEmpty())
                    throw ReplyFormatError(QStringLiteral("the chat service's stream ended before its last event"));
                return streamed.mid(answer.startOfWhole());
            }
            const chat::ChatAnswer answer = chat::parseReply(reply.body);
            if (answer.finishReason == QLatin1String("length"))
                throwCut(piece);
            return chat::withoutThinkBlock(answer.content);
        } catch (const ReplyFormatError &error) {
            throwUnreadable(net::Service::llm, error);
        }
    } catch (const net::ServiceFailure &failure) {
        throwWithoutKey(failure.info(), chat.key);
    }
}

namespace {
thread_local RewriteStreamScope *currentStreamObserver = nullptr;
} // namespace

QString withinReplyLimit(net::Service service, const QString &piece, QString reply)
{
    const qsizetype limit = std::max(kReplyLengthFloor, kReplyLengthFactor * piece.size());
    if (reply.size() <= limit)
        return reply;
    net::FailureInfo info;
    info.service = service;
    info.kind = net::FailureKind::replyTooLong;
    info.detail = QStringLiteral("the reply holds %1 characters for a text of %2, more than any translation of it "
                                 "(at most %3)")
                      .arg(reply.size())
                      .arg(piece.size())
                      .arg(limit);
    throw net::ServiceFailure(std::move(info));
}

QString serveGooglePiece(GoogleDirection direction, const QString &piece, const std::function<QString()> &viaWeb)
{
    const EngineSettings settings = currentEngineSettings();
    const bool toEnglish = direction == GoogleDirection::ToEnglish;
    const QString hop = toEnglish ? QStringLiteral("Google 中→英") : QStringLiteral("Google 英→中");
    const QString translation = serveHop(
        hop, HopFamily::google, settings.googleOrder,
        [&settings](Backend backend) {
            return backend == Backend::web || backend == Backend::gtx ||
                   (backend == Backend::llm && settings.chat.isComplete());
        },
        [&](Backend backend) {
            switch (backend) {
            case Backend::web:
                return withinReplyLimit(net::Service::google, piece, viaWeb());
            case Backend::gtx:
                return withinReplyLimit(net::Service::googleGtx, piece, translateWithGtx(direction, piece));
            case Backend::llm:
                return withinReplyLimit(net::Service::llm, piece,
                                        askChatModel(settings.chat, translationInstruction(toEnglish), piece));
            case Backend::api:
                break;
            }
            return QString(); // never: the open API is no Google back-end
        });
    return nonEmptyTranslation(
        piece, translation, toEnglish ? QStringLiteral("Google to English") : QStringLiteral("Google to Chinese"), hop);
}

QString serveBaiduPiece(const QString &piece, bool toEnglish, const std::function<QString()> &viaWeb)
{
    const EngineSettings settings = currentEngineSettings();
    const QString hop = toEnglish ? QStringLiteral("百度 中→英") : QStringLiteral("百度 英→中");
    BaiduApiProgress apiProgress; // kept between the open API's tries
    const QString translation = serveHop(
        hop, HopFamily::baidu, settings.baiduOrder,
        [&settings](Backend backend) {
            switch (backend) {
            case Backend::web:
                return true;
            case Backend::api:
                return settings.baiduApi.isComplete();
            case Backend::llm:
                return settings.chat.isComplete();
            case Backend::gtx:
                break;
            }
            return false;
        },
        [&](Backend backend) {
            switch (backend) {
            case Backend::web:
                return withinReplyLimit(net::Service::baidu, piece, viaWeb());
            case Backend::api:
                return withinReplyLimit(net::Service::baiduApi, piece,
                                        translateWithBaiduApi(piece, toEnglish, settings.baiduApi, &apiProgress));
            case Backend::llm:
                return withinReplyLimit(
                    net::Service::llm, piece,
                    shapedAsBaidu(askChatModel(settings.chat, translationInstruction(toEnglish), piece)));
            case Backend::gtx:
                break;
            }
            return QString(); // never: the token-free endpoint is no Baidu back-end
        });
    return nonEmptyTranslation(
        piece, translation, toEnglish ? QStringLiteral("Baidu to English") : QStringLiteral("Baidu to Chinese"), hop);
}

QString shapedAsBaidu(const QString &translation)
{
    QString shaped;
    for (const QString &line : translation.split(QLatin1Char('\n'))) {
        QString text = line;
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (!text.trimmed().isEmpty())
            shaped += text + QLatin1String("\n\n");
    }
    return shaped;
}

RewriteStreamScope::RewriteStreamScope(std::function<void(const QString &)> observer)
    : m_observer(std::move(observer)), m_previous(currentStreamObserver)
{
    currentStreamObserver = this;
}

RewriteStreamScope::~RewriteStreamScope()
{
    currentStreamObserver = m_previous;
}

const std::function<void(const QString &)> *RewriteStreamScope::current()
{
    return currentStreamObserver != nullptr && currentStreamObserver->m_observer ? &currentStreamObserver->m_observer
                                                                                 : nullptr;
}

QString rewriteWithModel(const QString &text)
{
    const ChatSettings chat = currentEngineSettings().chat;
    if (!chat.isComplete())
        throw Failure(
            QStringLiteral("没有设置大模型接口：请在引擎设置中填写接口地址和模型名（或 --llm-url、--llm-model）"));
    const QString instruction =
        chat.rewriteInstruction.trimmed().isEmpty() ? defaultRewriteInstruction() : chat.rewriteInstruction;
    const auto *observer = RewriteStreamScope::current();
    QString result;
    for (const RewritePiece &piece : cutForRewriting(text, chat.pieceLength)) {
        result += piece.before;
        std::function<void(const QString &)> onDelta;
        if (observer != nullptr)
            onDelta = [&result, observer](const QString &pieceSoFar) { (*observer)(result + pieceSoFar); };
        // Each piece's rewrite must hold something: an empty one would
        // silently drop that part of the article.
        result += nonEmptyTranslation(
            piece.text,
            withinReplyLimit(net::Service::llm, piece.text,
                             runWithRetries(net::Service::llm,
                                            [&] { return askChatModel(chat, instruction, piece.text, onDelta); })),
            QStringLiteral("the chat model's rewrite"), net::serviceDisplayName(net::Service::llm));
        result += piece.separatorAfter;
        if (observer != nullptr)
            (*observer)(result);
    }
    return result;
}

} // namespace norvex::engine
