#pragma once

#include "norvex/test/FaultMix.h"
#include "norvex/test/Renames.h"
#include "norvex/test/ScopedEnv.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace norvex::test {

// A loopback stand-in of an OpenAI-style chat completion service:
// POST <baseUrl()>/chat/completions, checking the key (Authorization:
// Bearer) and the model, answering whole or streamed (server-sent events).
//
// Answers are predictable: the user message t comes back as "EN(t)" when
// the system message asks for a translation into English, "ZH(t)" into
// Simplified Chinese, and "AI(t)" for anything else (a rewrite). A wrong
// key gets 401, an unknown model 404, each with an OpenAI-style error body.
// Faults can be scripted; every request is recorded as it arrives.
class ChatStandIn {
public:
    static constexpr const char kKey[] = "sk-standin-0123456789abcdef";
    static constexpr const char kModel[] = "standin-chat";

    struct Request {
        QByteArray authorization;
        QString model;
        QString instruction; // the system message
        QString text;        // the user message
        bool stream = false;
    };

    // The next `count` requests (-1: all) get `status` (429 with the
    // Retry-After when given).
    struct Fault {
        int status = 429;
        int count = -1;
        std::optional<int> retryAfterSeconds;
    };

    // Bytes to answer a request with in place of its answer, as they are:
    // a whole reply's body, or a stream's server-sent events, each part
    // written (and flushed) on its own, so that an event can arrive cut.
    struct Reply {
        QByteArray contentType;
        std::vector<QByteArray> parts;

        static Reply whole(const QByteArray &body);          // application/json
        static Reply stream(std::vector<QByteArray> events); // text/event-stream
        // A stream whose events carry these contents, one delta each, then
        // finish_reason "stop" and "data: [DONE]".
        static Reply streamOf(const std::vector<QString> &contents);
    };

    struct Environment {
        ScopedEnv url;   // NORVEX_LLM_URL
        ScopedEnv key;   // NORVEX_LLM_KEY
        ScopedEnv model; // NORVEX_LLM_MODEL
    };

    ChatStandIn();
    ~ChatStandIn();
    ChatStandIn(const ChatStandIn &) = delete;
    ChatStandIn &operator=(const ChatStandIn &) = delete;

    QString baseUrl() const; // "http://127.0.0.1:<port>/v1"
    [[nodiscard]] Environment useForLlm(const QByteArray &key = kKey) const;

    static QString answerFor(const QString &instruction, const QString &text);

    void setFault(const Fault &fault);
    // Requests that pass the key and model checks and that no fault or
    // queued reply answers meet the mix's faults: 429 with Retry-After in
    // bursts, and dropped connections (a stream cut after its first events).
    void setFaultMix(std::shared_ptr<FaultMix> mix);
    // The next requests that pass the key and model checks and no fault,
    // one each in the order queued, get these replies, whole or streamed
    // as the reply says, whatever they asked for.
    void enqueue(Reply reply);
    // Replies stop halfway with finish_reason "length", as a model at its limit.
    void setCutByLength(bool cut);
    // Answers rename as given (a rewrite or translation that changes names).
    void setRenames(Renames renames);
    // A whole reply waits before it is sent, a streamed one after its first
    // part, for releaseReplies() (or 30 s, or the destructor).
    void holdReplies(bool hold);
    void releaseReplies();

    std::vector<Request> requests() const;
    // Waits until at least count requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace norvex::test
