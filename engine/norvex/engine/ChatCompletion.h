#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

// The pure parts of an OpenAI-style chat completion exchange
// (POST {base}/chat/completions): the request body, a whole reply, a
// streamed reply as server-sent events, and the error replies. No network.
namespace norvex::engine::chat {

// One request's messages: the instruction as the system message, one piece
// of text alone as the user message.
struct ChatRequest {
    QString model;
    QString instruction;
    QString text;
    bool stream = false;
};

QByteArray requestBody(const ChatRequest &request);

// What the model answered, and why it stopped ("stop", "length", ...).
struct ChatAnswer {
    QString content;
    QString finishReason;
};

// A whole (not streamed) reply. Unreadable (ReplyFormatError): not a JSON
// object, no choices, a content that is no text or holds what no text may
// (checkReplyText). A content that is missing or null is the empty text;
// reasoning_content is never read.
ChatAnswer parseReply(const QByteArray &body);

// Throws net::ServiceFailure (service llm) for a reply whose status is not
// 2xx: 401 keyRejected, 404 an unknown model or address, 429 rateLimited
// (with retryAfter), 5xx serverError, others serviceError; the service's
// own message (error.message) goes with it, cut short. Returns for 2xx.
void checkStatus(long status, const QByteArray &body, std::optional<std::chrono::seconds> retryAfter);

// A streamed reply read as it arrives: "data: {json}" events, each with a
// content delta, until "data: [DONE]". Lines are capped in length, so a
// server that never ends a line cannot make it grow without bound.
class StreamReader {
public:
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    // Takes the next bytes as they came; returns the content they complete
    // (possibly empty). Throws ReplyFormatError for an event that is not a
    // chat chunk or whose content parseReply would refuse, and
    // net::ServiceFailure for an error event.
    QString feed(const QByteArray &bytes);

    bool done() const { return m_done; }
    // The finish reason of the last chunk that had one; empty until then.
    const QString &finishReason() const { return m_finishReason; }

private:
    QString takeEvent(const QByteArray &line);

    QByteArray m_pending;
    bool m_done = false;
    QString m_finishReason;
};

// Reasoning models served through OpenAI-style APIs and local servers put
// their thoughts before the answer, in the content itself: "<think>...
// </think>", perhaps after white space, then blank lines. Where the answer
// of `reply` begins: after such a leading block, the rest of its closing
// tag's line and the blank lines below it; 0 when the reply does not start
// with the block (a "<think>" further on is the answer's own text). While
// the reply is still coming in (complete false), nullopt as long as its
// start may yet be, or still is, inside such a block. A complete reply whose
// block never closes is all thoughts and no answer: its length.
std::optional<qsizetype> answerStart(QStringView reply, bool complete);

// answerStart for a reply read as it streams in, each part of it looked at
// once however many pieces it comes in (a model's thoughts may run long).
class AnswerFinder {
public:
    // The next part of the reply.
    void read(QStringView part);
    // Where the answer begins in what was read so far; nullopt while that
    // may yet be, or still is, inside a leading think block.
    std::optional<qsizetype> startSoFar() const;
    // The same once the reply is complete.
    qsizetype startOfWhole() const;

private:
    enum class State { leadingSpace, openTag, thoughts, afterThoughts, answer };
    State m_state = State::leadingSpace;
    qsizetype m_read = 0;      // characters read so far
    qsizetype m_matched = 0;   // openTag, thoughts: characters of the tag matched
    qsizetype m_lineStart = 0; // afterThoughts: where the current line began; -1 on the tag's own line
    qsizetype m_start = 0;     // answer: where it begins
};

// The answer of a complete reply, without a leading think block.
QString withoutThinkBlock(const QString &reply);

} // namespace norvex::engine::chat
