/*
 * Builds the JSON body of a chat-completion request and reads the service's answer, either as one
 * reply object or as a stream of "data:" lines. A caller sends the requestBody output, passes the
 * HTTP status to checkStatus, and then gives the body to parseReply or each arriving chunk to
 * StreamReader::feed. Every non-2xx status and every "error" member becomes a net::ServiceFailure,
 * and bad JSON becomes a ReplyFormatError. AnswerFinder scans a reply one character at a time,
 * across as many parts as arrive, to find where the answer starts after a leading <think> block,
 * and answerStart and withoutThinkBlock apply it to a whole reply.
 */
#include "norvex/engine/ChatCompletion.h"

#include "norvex/Errors.h"
#include "norvex/engine/BaiduReply.h"
#include "norvex/engine/JsonReader.h"
#include "norvex/engine/ReplyText.h"
#include "norvex/net/ServiceFailure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norvex::engine::chat {
namespace {

// The label used in every error message about a reply or a stream chunk.
const QString kWhat = QStringLiteral("the chat service's reply");

// Grammar and depth by our own reader, then Qt's document for the members.
QJsonObject readObject(const QByteArray &body, const QString &what)
{
    const QString text = baidu::decodeReplyUtf8(body, what);
    JsonReader::validate(text, what);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A valid JSON array or scalar passes the reader's check but is still rejected here, because
    // every caller reads members.
    if (!document.isObject())
        throw ReplyFormatError(QStringLiteral("%1 is not a JSON object").arg(what));
    return document.object();
}

// The service's own words from an error object, short enough for a line.
QString errorMessage(const QJsonObject &reply)
{
    // The error may be an object that holds a "message" or a plain string; for any other shape
    // toString gives an empty message.
    const QJsonValue error = reply.value(QLatin1String("error"));
    const QString message =
        error.isObject() ? error.toObject().value(QLatin1String("message")).toString() : error.toString();
    // simplified() folds line breaks into single spaces and left(200) caps the length, so a long,
    // multi-line message fits in one line of detail.
    return message.simplified().left(200);
}

// The content of the first choice's message (or delta). None, or null (a
// delta that only names the role, or carries a reasoning model's separate
// reasoning_content, which is never part of the answer), is no text; any
// other value than a text is an unreadable reply.
QString firstChoiceField(const QJsonObject &reply, const char *container, QString *finishReason)
{
    const QJsonArray choices = reply.value(QLatin1String("choices")).toArray();
    // A missing or non-array "choices" converts to an empty array, so a stream chunk without
    // choices yields no text instead of failing.
    if (choices.isEmpty())
        return {};
    const QJsonObject choice = choices.first().toObject();
    const QJsonValue reason = choice.value(QLatin1String("finish_reason"));
    // A null finish_reason, as in mid-stream chunks, leaves the earlier value in place, so the
    // last string seen is kept.
    if (reason.isString())
        *finishReason = reason.toString();
    // A missing container converts to an empty object, so its content is undefined and counts as
    // no text.
    const QJsonValue content = choice.value(QLatin1String(container)).toObject().value(QLatin1String("content"));
    if (content.isUndefined() || content.isNull())
        return {};
    if (!content.isString())
        throw ReplyFormatError(QStringLiteral("%1 has a \"content\" that is not a text").arg(kWhat));
    const QString text = content.toString();
    checkReplyText(text, QStringLiteral("the content of %1").arg(kWhat));
    return text;
}

// Status 0 marks an error that came in the body rather than from HTTP, and it selects the detail
// wording; for example, 429 with "slow down" gives "the chat service answered HTTP 429: slow
// down".
[[noreturn]] void throwChatFailure(net::FailureKind kind, long status, const QString &message,
                                   std::optional<std::chrono::seconds> retryAfter = std::nullopt)
{
    net::FailureInfo info;
    info.service = net::Service::llm;
    info.kind = kind;
    info.httpStatus = status;
    info.retryAfter = retryAfter;
    info.serviceMessage = message;
    info.detail = status > 0 ? QStringLiteral("the chat service answered HTTP %1: %2").arg(status).arg(message)
                             : QStringLiteral("the chat service reported an error: %1").arg(message);
    throw net::ServiceFailure(info);
}

} // namespace

QByteArray requestBody(const ChatRequest &request)
{
    // The system instruction comes first and the user's text second.
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), request.instruction}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), request.text}},
    };
    const QJsonObject body{
        {QStringLiteral("model"), request.model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("stream"), request.stream},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

ChatAnswer parseReply(const QByteArray &body)
{
    const QJsonObject reply = readObject(body, kWhat);
    // An "error" member wins even when choices are also present.
    if (reply.contains(QLatin1String("error")))
        throwChatFailure(net::FailureKind::serviceError, 0, errorMessage(reply));
    ChatAnswer answer;
    // Unlike a stream chunk, a whole reply must carry a non-empty choices array.
    if (!reply.value(QLatin1String("choices")).isArray() || reply.value(QLatin1String("choices")).toArray().isEmpty())
        throw ReplyFormatError(QStringLiteral("%1 has no \"choices\"").arg(kWhat));
    answer.content = firstChoiceField(reply, "message", &answer.finishReason);
    return answer;
}

void checkStatus(long status, const QByteArray &body, std::optional<std::chrono::seconds> retryAfter)
{
    if (status >= 200 && status < 300)
        return;
    QString message;
    try {
        // Only the first 64 KiB is parsed, and any failure to read it as a JSON object falls back
        // to the raw start of the body.
        message = errorMessage(readObject(body.left(64 * 1024), kWhat));
    } catch (const Failure &) {
        message = QString::fromUtf8(body.left(200)).simplified(); // an HTML error page, a proxy's text
    }
    // Specific statuses are checked first, then all 5xx; any other status, such as 418 or a 3xx,
    // ends as serviceError. retryAfter goes only with 429 and 5xx.
    if (status == 401)
        throwChatFailure(net::FailureKind::keyRejected, status, message);
    if (status == 404)
        throwChatFailure(net::FailureKind::serviceError, status,
                         QStringLiteral("找不到模型或接口地址，请检查引擎设置中的地址和模型名（%1）").arg(message));
    if (status == 429)
        throwChatFailure(net::FailureKind::rateLimited, status, message, retryAfter);
    if (status == 403)
        throwChatFailure(net::FailureKind::refused, status, message);
    if (status >= 500)
        throwChatFailure(net::FailureKind::serverError, status, message, retryAfter);
    throwChatFailure(net::FailureKind::serviceError, status, message);
}

// Bytes build up in m_pending across calls, and only lines ended by '\n' are handled. For example,
// feeding "data: {...}\ndata: {" handles the first event and keeps "data: {" for the next call.
// The result joins the text of every event completed in this call.
QString StreamReader::feed(const QByteArray &bytes)
{
    m_pending += bytes;
    QString content;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0)
            break;
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // CRLF line ends are accepted as well as bare LF.
        if (line.endsWith('\r'))
            line.chop(1);
        content += takeEvent(line);
    }
    // Only the unfinished remainder is measured, so this fails when a line keeps growing without a
    // line break.
    if (m_pending.size() > kMaxLineBytes)
        throw ReplyFormatError(QStringLiteral("%1 has a line longer than %2 bytes").arg(kWhat).arg(kMaxLineBytes));
    return content;
}

QString StreamReader::takeEvent(const QByteArray &line)
{
    // Comments (": keep-alive"), empty separators and other fields carry no text.
    if (!line.startsWith("data:"))
        return {};
    // Dropping the five characters of "data:" and trimming removes the optional space after the
    // colon.
    const QByteArray data = line.mid(5).trimmed();
    if (data == "[DONE]") {
        // m_done stays set, so data lines that arrive after the end marker are ignored.
        m_done = true;
        return {};
    }
    if (m_done)
        return {}; // nothing counts after the end
    // Each data line is parsed on its own as one JSON object.
    const QJsonObject chunk = readObject(data, kWhat);
    if (chunk.contains(QLatin1String("error")))
        throwChatFailure(net::FailureKind::serviceError, 0, errorMessage(chunk));
    return firstChoiceField(chunk, "delta", &m_finishReason);
}

namespace {

constexpr QStringView kThinkOpen = u"<think>";
constexpr QStringView kThinkClose = u"</think>";

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

void AnswerFinder::read(QStringView part)
{
    for (const QChar c : part) {
        // at is the index of c in everything read so far, so positions stay valid across parts.
        const qsizetype at = m_read++;
        switch (m_state) {
        case State::leadingSpace:
            if (c.isSpace())
                break;
            // When the first non-space character is '<', it may open "<think>"; any other
            // character starts the answer, and m_start is left as it was.
            m_state = c == kThinkOpen[0] ? State::openTag : State::answer;
            m_matched = 1;
            break;
        case State::openTag:
            if (c != kThinkOpen[m_matched]) {
                m_state = State::answer; // "<b>...": an answer that starts with a tag of its own
                break;
            }
            if (++m_matched == kThinkOpen.size()) {
                m_state = State::thoughts;
                m_matched = 0;
            }
            break;
        case State::thoughts:
            // No proper start of "</think>" ends it, so a mismatch starts over.
            m_matched = c == kThinkClose[m_matched] ? m_matched + 1 : (c == kThinkClose[0] ? 1 : 0);
            if (m_matched == kThinkClose.size()) {
                m_state = State::afterThoughts;
                // -1 means the scan is still on the line of the closing tag.
                m_lineStart = -1;
            }
            break;
        case State::afterThoughts:
            if (isLineBreak(c)) {
                // The index just after the last line break is kept as the start of the answer's
                // first line, so "</think>\n  Hi" starts the answer at the two spaces before "Hi".
                m_lineStart = at + 1;
            } else if (!isBlank(c)) {
                // On the tag's own line the blanks before the text go; on a
                // later line they are the answer's indent.
                m_state = State::answer;
                // With "</think>  Hi" on one line, the blanks are dropped and the answer starts at
                // 'H'.
                m_start = m_lineStart < 0 ? at : m_lineStart;
            }
            break;
        case State::answer:
            return; // decided: the rest is the answer's
        }
    }
}

// Gives the answer's start for a reply still arriving, or nullopt while that start cannot yet be
// known. After the thoughts, everything read so far is skipped.
std::optional<qsizetype> AnswerFinder::startSoFar() const
{
    switch (m_state) {
    case State::leadingSpace:
    case State::openTag:
    case State::thoughts:
        return std::nullopt;
    case State::afterThoughts:
        return m_read;
    case State::answer:
        return m_start;
    }
    return std::nullopt;
}

// Gives the answer's start once the reply is complete. A block that is never closed counts as all
// thoughts, so the answer is empty.
qsizetype AnswerFinder::startOfWhole() const
{
    switch (m_state) {
    case State::leadingSpace:
    case State::openTag:
        return 0; // white space, or "<thi" at the very end: text, not thoughts
    case State::thoughts:
    case State::afterThoughts:
        return m_read;
    case State::answer:
        return m_start;
    }
    return 0;
}

// A fresh finder reads the whole reply in one part.
std::optional<qsizetype> answerStart(QStringView reply, bool complete)
{
    AnswerFinder finder;
    finder.read(reply);
    return complete ? std::optional<qsizetype>(finder.startOfWhole()) : finder.startSoFar();
}

QString withoutThinkBlock(const QString &reply)
{
    // complete is true, so the optional always holds a value; for example, "<think>a</think>\nHi"
    // gives "Hi".
    return reply.mid(answerStart(reply, true).value_or(0));
}

} // namespace norvex::engine::chat
