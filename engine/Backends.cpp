/*
 * Builds translation back-ends from the settings and sends the requests behind them. backendsFor
 * makes one back-end for each entry of a family's configured order that is set up, and
 * translatePiece hands that line to the context's hop runner. The Gtx, Baidu API and chat-model
 * functions open a new HttpSession for each request. They turn a reply that cannot be read into a
 * ServiceFailure of kind unreadableReply. rewriteWithModel cuts an article into pieces, asks the
 * chat model for each one, and can stream previews to a listener while keeping placeholders
 * intact.
 */
#include "norvex/engine/Backends.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/engine/ChatCompletion.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/GoogleToken.h"
#include "norvex/engine/RewritePieces.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/HttpSession.h"
#include "norvex/net/HttpStatus.h"

#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace norvex::engine {

namespace {

// A reply that arrived but cannot be read, as the failure of the service
// that sent it: named, explained in Chinese, and worth the next back-end.
[[noreturn]] void throwUnreadable(net::Service service, const ReplyFormatError &error)
{
    // Only service, kind and detail are filled in, so the caller gets a ServiceFailure and no
    // longer sees the ReplyFormatError type.
    net::FailureInfo info;
    info.service = service;
    info.kind = net::FailureKind::unreadableReply;
    info.detail = error.message();
    throw net::ServiceFailure(std::move(info));
}

} // namespace

QString translateWithGtx(GoogleDirection direction, const QString &piece, const net::ProxyChoice &route)
{
    // The configured base has no trailing slash, so the path is appended as it is, and the
    // form-encoded piece becomes the q parameter.
    QByteArray url = config::googleGtxUrl().toUtf8();
    url += direction == GoogleDirection::ToEnglish ? "/translate_a/single?client=gtx&sl=zh-CN&tl=en&dt=t&q="
                                                   : "/translate_a/single?client=gtx&sl=en&tl=zh-CN&dt=t&q=";
    url += net::formEncode(piece);
    net::HttpSession::Options options;
    options.freshConnectionPerRequest = true;
    options.service = net::Service::googleGtx;
    options.proxy = route;
    net::HttpSession session(options);
    return readGoogleReply(session.get(url), net::Service::googleGtx);
}

QString translateWithBaiduApi(const QString &piece, bool toEnglish, const baiduapi::Credentials &credentials,
                              BaiduApiProgress *progress, const net::ProxyChoice &route)
{
    const QByteArray url = config::baiduApiUrl().toUtf8() + "/api/trans/vip/translate";
    BaiduApiProgress ownProgress;
    // Translated parts collect in the caller's progress when one is given, so a later call resumes
    // after the last part that came back. Without one, a local list starts empty on every call.
    QStringList &translated = (progress != nullptr ? *progress : ownProgress).translatedParts;
    const QStringList parts = baiduapi::splitIntoRequests(piece);
    // Starts at the number of parts already translated: with three parts and two in the progress,
    // only parts[2] is sent.
    for (qsizetype i = translated.size(); i < parts.size(); ++i) {
        // A fresh random salt below one billion for each request, passed into requestForm.
        const QString salt = QString::number(QRandomGenerator::global()->bounded(1'000'000'000));
        const QByteArray form =
            net::formEncode(baiduapi::requestForm(credentials, parts[i], QStringLiteral("auto"),
                                                  toEnglish ? QStringLiteral("en") : QStringLiteral("zh"), salt));
        net::HttpSession::Options options;
        options.service = net::Service::baiduApi;
        options.proxy = route;
        net::HttpSession session(options);
        const net::HttpReply reply = session.postForm(url, form);
        // A failing status ends the call before parsing. Parts appended earlier stay in the
        // progress list for the next try.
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
            // The space is added only toward English: Chinese text is joined without one, and a
            // part already ending in whitespace gets none.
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
    // For a rejected key, the service's message is replaced entirely and names only the masked
    // key, or gives a fixed text when no key was set.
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

// Streaming is chosen by whether onDelta is set. With it, the body arrives in chunks through the
// sink; without it, the whole body is parsed at the end.
QString askChatModel(const ChatSettings &chat, const QString &instruction, const QString &piece,
                     const std::function<void(const QString &delta)> &onDelta, const net::ProxyChoice &route)
{
    const QByteArray url = chat.url.toUtf8() + "/chat/completions";
    const bool stream = static_cast<bool>(onDelta);
    const QByteArray body = chat::requestBody({chat.model, instruction, piece, stream});
    net::HttpSession::Options options;
    options.service = net::Service::llm;
    options.proxy = route;
    options.headers = {QByteArrayLiteral("Content-Type: application/json")};
    if (!chat.key.isEmpty())
        options.headers.append("Authorization: Bearer " + chat.key.toUtf8());
    // This outer catch also receives the ServiceFailures that throwCut and throwUnreadable raise
    // inside, so the key is masked in every failure this call reports.
    try {
        net::HttpSession session(options);
        chat::StreamReader reader;
        QString streamed;
        chat::AnswerFinder answer;
        // Each chunk goes to the stream reader. The text collected so far is passed on only from
        // where the answer starts, and nothing is passed while that start is unknown.
        const net::HttpSession::BodyChunkSink sink = [&](const QByteArray &bytes) {
            const QString delta = reader.feed(bytes);
            if (delta.isEmpty())
                return;
            streamed += delta;
            answer.read(delta);
            // A reasoning model's thoughts are not the answer: nothing
            // of them is shown, not even while they come in.
            const std::optional<qsizetype> answerStart = answer.startSoFar();
            // onDelta receives the whole answer so far, not only the newest delta.
            if (answerStart && *answerStart < streamed.size())
                onDelta(streamed.mid(*answerStart));
        };
        try {
            const net::HttpReply reply = session.post(url, body, stream ? sink : net::HttpSession::BodyChunkSink());
            chat::checkStatus(reply.status, reply.body, reply.retryAfter);
            if (stream) {
                if (reader.finishReason() == QLatin1String("length"))
                    throwCut(piece);
                // A stream that ended with neither its done marker nor a finish reason counts as
                // cut short. One with a finish reason but no done marker is accepted.
                if (!reader.done() && reader.finishReason().isEmpty())
                    throw ReplyFormatError(QStringLiteral("the chat service's stream ended before its last event"));
                // The returned text starts where the answer begins as judged over the whole
                // stream.
                return streamed.mid(answer.startOfWhole());
            }
            // Without streaming, the parsed content has its think block removed before it is
            // returned.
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

QString withinReplyLimit(net::Service service, const QString &piece, QString reply)
{
    // The limit is the larger of the floor and factor times the piece length. A 100-character
    // piece gets max(floor, 100 × factor), and an empty piece still gets the floor.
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

namespace {

// The web endpoint with a token computed for each piece.
class GoogleWebBackend final : public TranslationBackend {
public:
    // Each piece is sent with a token that m_token computes from that piece's text.
    explicit GoogleWebBackend(net::ProxyChoice route) : m_route(std::move(route)) {}
    Backend kind() const override { return Backend::web; }
    net::Service service() const override { return net::Service::google; }
    QString translate(const QString &piece, bool toEnglish) override
    {
        return googleTranslate(toEnglish ? GoogleDirection::ToEnglish : GoogleDirection::ToChinese,
                               m_token.tokenFor(piece), piece, m_route);
    }

private:
    const GoogleToken m_token;
    const net::ProxyChoice m_route;
};

class GoogleGtxBackend final : public TranslationBackend {
public:
    explicit GoogleGtxBackend(net::ProxyChoice route) : m_route(std::move(route)) {}
    Backend kind() const override { return Backend::gtx; }
    net::Service service() const override { return net::Service::googleGtx; }
    QString translate(const QString &piece, bool toEnglish) override
    {
        return translateWithGtx(toEnglish ? GoogleDirection::ToEnglish : GoogleDirection::ToChinese, piece, m_route);
    }

private:
    const net::ProxyChoice m_route;
};

// Baidu's web service finds out the direction by itself.
class BaiduWebBackend final : public TranslationBackend {
public:
    explicit BaiduWebBackend(net::ProxyChoice route) : m_route(std::move(route)) {}
    Backend kind() const override { return Backend::web; }
    net::Service service() const override { return net::Service::baidu; }
    // The direction is ignored: the piece alone goes to the Baidu web request.
    QString translate(const QString &piece, bool /*toEnglish*/) override
    {
        return translatePieceWithBaidu(piece, m_route);
    }

private:
    const net::ProxyChoice m_route;
};

class BaiduApiBackend final : public TranslationBackend {
public:
    BaiduApiBackend(baiduapi::Credentials credentials, net::ProxyChoice route)
        : m_credentials(std::move(credentials)), m_route(std::move(route))
    {}
    Backend kind() const override { return Backend::api; }
    net::Service service() const override { return net::Service::baiduApi; }
    // Progress is kept only for the last piece and direction; a different piece or direction
    // clears it. Translating the same piece again right after success sends no request and joins
    // the saved parts once more.
    QString translate(const QString &piece, bool toEnglish) override
    {
        // The requests of a piece that went through are not sent again on its next try.
        if (piece != m_piece || toEnglish != m_toEnglish) {
            m_piece = piece;
            m_toEnglish = toEnglish;
            m_progress = {};
        }
        return translateWithBaiduApi(piece, toEnglish, m_credentials, &m_progress, m_route);
    }

private:
    const baiduapi::Credentials m_credentials;
    const net::ProxyChoice m_route;
    QString m_piece;
    bool m_toEnglish = false;
    BaiduApiProgress m_progress;
};

// The chat model told to translate; for a Baidu hop its answer is shaped as
// Baidu's web service gives a translation.
class ChatTranslationBackend final : public TranslationBackend {
public:
    ChatTranslationBackend(ChatSettings chat, net::ProxyChoice route, HopFamily family)
        : m_chat(std::move(chat)), m_route(std::move(route)), m_family(family)
    {}
    Backend kind() const override { return Backend::llm; }
    net::Service service() const override { return net::Service::llm; }
    QString translate(const QString &piece, bool toEnglish) override
    {
        return ask(translationInstruction(toEnglish), piece);
    }
    QString translateWithNote(const QString &piece, bool toEnglish, const QString &note) override
    {
        // The note goes on its own line after the translation instruction.
        return ask(translationInstruction(toEnglish) + QLatin1Char('\n') + note, piece);
    }

private:
    QString ask(const QString &instruction, const QString &piece)
    {
        QString answer = askChatModel(m_chat, instruction, piece, {}, m_route);
        // For the Baidu family, the answer is reshaped into blank-line-separated lines, as the
        // Baidu web back-end gives them.
        return m_family == HopFamily::baidu ? shapedAsBaidu(answer) : answer;
    }

    const ChatSettings m_chat;
    const net::ProxyChoice m_route;
    const HopFamily m_family;
};

std::unique_ptr<TranslationBackend> makeBackend(Backend backend, HopFamily family, const RunSettings &settings)
{
    // The proxy is chosen for the service this backend and family map to, before the switch
    // decides whether anything is made.
    const net::ProxyChoice &route = settings.network.proxyFor(serviceOf(backend, family));
    switch (backend) {
    case Backend::web:
        if (family == HopFamily::google)
            return std::make_unique<GoogleWebBackend>(route);
        // Any family other than Google gets the Baidu web back-end.
        return std::make_unique<BaiduWebBackend>(route);
    case Backend::gtx:
        if (family == HopFamily::google)
            return std::make_unique<GoogleGtxBackend>(route);
        break;
    case Backend::api:
        if (family == HopFamily::baidu && settings.engines.baiduApi.isComplete())
            return std::make_unique<BaiduApiBackend>(settings.engines.baiduApi, route);
        break;
    case Backend::llm:
        if (settings.engines.chat.isComplete())
            return std::make_unique<ChatTranslationBackend>(settings.engines.chat, route, family);
        break;
    }
    // Null for Gtx under Baidu, for API under Google or with incomplete Baidu credentials, and for
    // the chat model without complete chat settings.
    return nullptr; // not set up, or no back-end of this family
}

} // namespace

net::Service serviceOf(Backend backend, HopFamily family)
{
    switch (backend) {
    case Backend::web:
        return family == HopFamily::google ? net::Service::google : net::Service::baidu;
    case Backend::gtx:
        return net::Service::googleGtx;
    case Backend::api:
        return net::Service::baiduApi;
    case Backend::llm:
        return net::Service::llm;
    }
    // Reached only for a value outside the enum's listed cases.
    return net::Service::google;
}

// Back-ends that cannot be made are skipped, so the line may be shorter than the order or even
// empty. A kind listed twice gives two back-ends.
BackendLine backendsFor(HopFamily family, const RunSettings &settings)
{
    const QVector<Backend> &order =
        family == HopFamily::google ? settings.engines.googleOrder : settings.engines.baiduOrder;
    BackendLine line;
    for (const Backend backend : order) {
        if (std::unique_ptr<TranslationBackend> made = makeBackend(backend, family, settings))
            line.push_back(std::move(made));
    }
    return line;
}

QString translatePiece(HopFamily family, const BackendLine &backends, const QString &piece, bool toEnglish,
                       const RewriteContext &context)
{
    const bool google = family == HopFamily::google;
    // hop is the Chinese label shown to users and passed to nonEmptyTranslation as the source.
    // stage is the English wording used in messages.
    const QString hop = google ? (toEnglish ? QStringLiteral("Google 中→英") : QStringLiteral("Google 英→中"))
                               : (toEnglish ? QStringLiteral("百度 中→英") : QStringLiteral("百度 英→中"));
    const QString stage = google
                              ? (toEnglish ? QStringLiteral("Google to English") : QStringLiteral("Google to Chinese"))
                              : (toEnglish ? QStringLiteral("Baidu to English") : QStringLiteral("Baidu to Chinese"));
    return nonEmptyTranslation(piece, context.hopRunner().serve(hop, backends, piece, toEnglish, context), stage, hop);
}

// Each non-blank line, with one trailing CR removed, is followed by a blank line, and blank lines
// are dropped. Example: "A\r\n\nB" becomes "A\n\nB\n\n". Leading and trailing spaces of a kept
// line stay.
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

// Requires complete chat settings, and a blank custom instruction falls back to the default. Each
// piece's before text and separator are copied as they are, so the text between pieces is kept.
QString rewriteWithModel(const QString &text, const RewriteContext &context)
{
    const ChatSettings &chat = context.settings.engines.chat;
    if (!chat.isComplete())
        throw Failure(
            QStringLiteral("没有设置大模型接口：请在引擎设置中填写接口地址和模型名（或 --llm-url、--llm-model）"));
    const QString instruction =
        chat.rewriteInstruction.trimmed().isEmpty() ? defaultRewriteInstruction() : chat.rewriteInstruction;
    const net::ProxyChoice &route = context.settings.network.proxyFor(net::Service::llm);
    // Held as a pointer, so the lambdas below only check for null instead of copying the listener.
    const std::function<void(const QString &)> *observer =
        context.listeners.onStream ? &context.listeners.onStream : nullptr;
    ProtectedArticle *const article = context.protectedArticle;
    QString result;
    for (const RewritePiece &piece : cutForRewriting(text, chat.pieceLength)) {
        result += piece.before;
        // One try of the piece as written (its placeholders in `form`, when it has any).
        const auto ask = [&](const QString &written, const QString &told, std::optional<PlaceholderForm> form) {
            std::function<void(const QString &)> onDelta;
            if (observer != nullptr) {
                // result is captured by reference, so each preview holds the finished earlier
                // pieces plus this piece so far. With a placeholder form, the preview shows them
                // as the article would read.
                onDelta = [&result, observer, article, form](const QString &pieceSoFar) {
                    // A person never sees a placeholder, not even while the rewrite comes in.
                    (*observer)(form ? article->preview(result + pieceSoFar, *form) : result + pieceSoFar);
                };
            }
            // Each piece's rewrite must hold something: an empty one would
            // silently drop that part of the article.
            return nonEmptyTranslation(
                written,
                withinReplyLimit(
                    net::Service::llm, written,
                    context.hopRunner().run(net::Service::llm, context.settings.network.retry,
                                            [&] { return askChatModel(chat, told, written, onDelta, route); })),
                QStringLiteral("the chat model's rewrite"), net::serviceDisplayName(net::Service::llm));
        };
        // Without a protected article, or when this piece holds no placeholders, the piece is
        // asked for as it is.
        if (article == nullptr || !article->holdsPlaceholders(piece.text)) {
            result += ask(piece.text, instruction, std::nullopt);
        } else {
            result += article->servedGivingUp(piece.text, [&](const QString &held, QSet<QChar> *lost) {
                if (!article->holdsPlaceholders(held))
                    return ask(held, instruction, std::nullopt);
                try {
                    // The piece is offered in the braces and code placeholder forms, each with the
                    // instruction to keep them.
                    return article->askedKeeping(
                        held, {PlaceholderForm::braces, PlaceholderForm::code},
                        [&](const QString &written, PlaceholderForm form) {
                            return ask(written,
                                       instruction + QLatin1Char('\n') + ProtectedArticle::keepInstruction(form), form);
                        });
                } catch (const PlaceholderLostError &loss) {
                    // The lost placeholders are recorded in lost before rethrowing, so
                    // servedGivingUp learns which ones went missing.
                    lost->unite(loss.lost());
                    throw;
                }
            });
        }
        result += piece.separatorAfter;
        // After each piece the listener gets the whole result so far, previewed in braces form
        // when an article is protected.
        if (observer != nullptr)
            (*observer)(article != nullptr ? article->preview(result, PlaceholderForm::braces) : result);
    }
    return result;
}

} // namespace norvex::engine
