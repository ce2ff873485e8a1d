#pragma once

#include <QByteArray>
#include <QString>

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

// A whole (not streamed) reply. Unreadable: ReplyFormatError.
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
    // chat chunk, and net::ServiceFailure for an error event.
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

} // namespace norvex::engine::chat
