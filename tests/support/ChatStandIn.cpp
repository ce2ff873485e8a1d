/*
 * Plays a chat-completions HTTP endpoint on a loopback server for tests: each POST to a path
 * ending in /chat/completions is parsed into a Request, recorded, and answered from State, which
 * the handler threads and the test thread share under one mutex. The answer is chosen in this
 * order: a wrong key gives 401, a wrong model 404, then a drop or refusal drawn from a FaultMix or
 * set by setFault, then a queued Reply, and otherwise a made-up answer from answerFor, sent whole
 * or as server-sent events. Tests set faults, replies, renames, cutting and holding through
 * setters, and can wait for recorded requests.
 */
#include "norvex/test/ChatStandIn.h"

#include "norvex/test/LoopbackHttpServer.h"
#include "norvex/test/LoopbackSocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace norvex::test {
namespace {

// Serialises to one-line JSON, the form every body and event here uses.
std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Builds the error envelope with a nested message and type, used for the 401, 404 and fault
// answers.
std::string errorBody(const QString &message, const QString &type)
{
    return compact(QJsonObject{
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("type"), type}}}});
}

// field is "message" for a whole completion and "delta" for a streamed chunk; index is always 0
// because only one choice is produced.
QJsonObject choice(const QString &field, const QString &content, const QJsonValue &finishReason)
{
    return QJsonObject{{QStringLiteral("index"), 0},
                       {field, QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                           {QStringLiteral("content"), content}}},
                       {QStringLiteral("finish_reason"), finishReason}};
}

// One chunk as a server-sent event, a data line and a blank line; finishReason is null for every
// chunk but the last.
std::string chunkEvent(const QString &content, const QJsonValue &finishReason)
{
    const QJsonObject chunk{
        {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
        {QStringLiteral("choices"), QJsonArray{choice(QStringLiteral("delta"), content, finishReason)}}};
    return "data: " + compact(chunk) + "\n\n";
}

} // namespace

// Every field except server is read or written under mutex.
struct ChatStandIn::State {
    // Mutable so the const requests() and waitForRequests() can lock it.
    mutable std::mutex mutex;
    // Signalled by releaseReplies and the destructor to wake handlers blocked in waitWhileHeld.
    std::condition_variable released;
    // Signalled on each recorded request; mutable because waitForRequests is const.
    mutable std::condition_variable arrived;
    std::vector<Request> requests;
    // Applies to the next count requests; a negative count is never decremented, so it then
    // applies to all of them.
    std::optional<Fault> fault;
    std::shared_ptr<FaultMix> mix;
    // Given out first-in first-out, one per accepted request that meets no set fault.
    std::deque<Reply> replies;
    bool cutByLength = false;
    Renames renames;
    bool holdReplies = false;
    // Set by releaseReplies and cleared by holdReplies, so one release frees every reply held
    // until the next holdReplies call.
    bool repliesReleased = false;
    bool closing = false;
    std::unique_ptr<LoopbackHttpServer> server;

    void handle(const httplib::Request &request, httplib::Response &response);
    // Returns once replies are not held (or after 30 s, or on closing).
    void waitWhileHeld();
};

void ChatStandIn::State::waitWhileHeld()
{
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so with no hold in force this returns at once.
    released.wait_for(lock, std::chrono::seconds(30), [this] { return !holdReplies || repliesReleased || closing; });
}

void ChatStandIn::State::handle(const httplib::Request &httpRequest, httplib::Response &response)
{
    // A missing or malformed body yields an empty object, so model and stream default to empty and
    // false and the request is still recorded and checked.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(httpRequest.body)).object();
    Request request;
    request.authorization = QByteArray::fromStdString(httpRequest.get_header_value("Authorization"));
    request.model = body.value(QLatin1String("model")).toString();
    request.stream = body.value(QLatin1String("stream")).toBool();
    // When several messages share a role the last one wins; other roles are ignored.
    for (const QJsonValue &message : body.value(QLatin1String("messages")).toArray()) {
        const QJsonObject object = message.toObject();
        const QString role = object.value(QLatin1String("role")).toString();
        if (role == QLatin1String("system"))
            request.instruction = object.value(QLatin1String("content")).toString();
        else if (role == QLatin1String("user"))
            request.text = object.value(QLatin1String("content")).toString();
    }

    // Snapshots taken under the lock, so the work below, including the wait for release, runs
    // without holding it.
    std::optional<Fault> fault;
    std::optional<Reply> queued;
    std::shared_ptr<FaultMix> mixed;
    bool cut = false;
    Renames renaming;
    // Only an accepted request may take a queued reply or a draw from the mix; a rejected one
    // leaves both untouched.
    const bool accepted =
        request.authorization == QByteArray("Bearer ") + kKey && request.model == QLatin1String(kModel);
    {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
        arrived.notify_all();
        // A set fault is taken before the key and model checks below, so a request later answered
        // 401 or 404 still uses up one count. Example: count 2 answers the next two requests with
        // the fault, after which queued replies and the mix apply again.
        if (this->fault && this->fault->count != 0) {
            fault = this->fault;
            if (this->fault->count > 0)
                --this->fault->count;
        } else if (accepted && !replies.empty()) {
            queued = std::move(replies.front());
            replies.pop_front();
        } else if (accepted) {
            mixed = mix;
        }
        cut = cutByLength;
        renaming = renames;
    }
    FaultMix::Fault drawn;
    if (mixed)
        drawn = mixed->next(FaultMix::Stream::chat);
    // A refusal from the mix becomes a 429 carrying the burst's Retry-After.
    if (drawn.refused)
        fault = Fault{429, 1, drawn.retryAfterSeconds};
    const auto json = "application/json";
    // Checked apart from accepted so a bad key and a bad model get distinct statuses and messages.
    if (request.authorization != QByteArray("Bearer ") + kKey) {
        response.status = 401;
        response.set_content(
            errorBody(QStringLiteral("Incorrect API key provided."), QStringLiteral("invalid_request_error")), json);
        return;
    }
    if (request.model != QLatin1String(kModel)) {
        response.status = 404;
        response.set_content(errorBody(QStringLiteral("The model `%1` does not exist").arg(request.model),
                                       QStringLiteral("invalid_request_error")),
                             json);
        return;
    }
    // Closes the server side of this connection, found by its two ports, so the client's
    // connection ends before any answer is written; the 500 is only what the server is left
    // holding.
    if (drawn.drop == FaultMix::Fault::Drop::beforeAnswer) {
        const loopback::Handle fd =
            loopback::findServerSide(server->port(), static_cast<quint16>(httpRequest.remote_port));
        if (fd != loopback::kNoSocket)
            loopback::closeConnection(fd);
        response.status = 500;
        return;
    }
    // Every fault, whatever its status, carries the rate-limit error body.
    if (fault) {
        response.status = fault->status;
        if (fault->retryAfterSeconds)
            response.set_header("Retry-After", std::to_string(*fault->retryAfterSeconds));
        response.set_content(errorBody(QStringLiteral("Rate limit reached"), QStringLiteral("rate_limit")), json);
        return;
    }

    // A queued reply is written part by part as given, whatever the request's text or stream flag,
    // and is not delayed by holdReplies.
    if (queued) {
        // Copied so the provider lambda owns its data after handle returns.
        const std::vector<QByteArray> parts = queued->parts;
        response.set_chunked_content_provider(queued->contentType.toStdString(),
                                              [parts](size_t, httplib::DataSink &sink) {
                                                  for (const QByteArray &part : parts) {
                                                      if (!sink.write(part.constData(), part.size()))
                                                          return false;
                                                  }
                                                  sink.done();
                                                  return true;
                                              });
        return;
    }

    // Example: an instruction containing "into English" and text "hi" that renamed leaves
    // unchanged gives "EN(hi)".
    QString content = answerFor(request.instruction, renamed(request.text, renaming));
    // Example: "EN(hello)", 9 characters, becomes "EN(h" with finish reason "length".
    if (cut)
        content = content.left(content.size() / 2);
    const QString finish = cut ? QStringLiteral("length") : QStringLiteral("stop");
    const bool dropMidAnswer = drawn.drop == FaultMix::Fault::Drop::midAnswer;
    if (!request.stream && dropMidAnswer) {
        // Half the answer under its whole length, then the connection ends.
        const std::string answer = compact(
            QJsonObject{{QStringLiteral("object"), QStringLiteral("chat.completion")},
                        {QStringLiteral("choices"), QJsonArray{choice(QStringLiteral("message"), content, finish)}}});
        const std::string half = answer.substr(0, answer.size() / 2);
        // Declares the full length but writes only the first half and then returns false, so the
        // body ends short of its Content-Length.
        response.set_content_provider(answer.size(), json, [half](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write(half.data(), half.size());
            return false;
        });
        return;
    }
    if (!request.stream) {
        // A whole answer waits before anything is sent, so a held request gets no bytes until
        // release.
        waitWhileHeld();
        response.set_content(compact(QJsonObject{{QStringLiteral("object"), QStringLiteral("chat.completion")},
                                                 {QStringLiteral("choices"),
                                                  QJsonArray{choice(QStringLiteral("message"), content, finish)}}}),
                             json);
        return;
    }
    // A keep-alive comment, then the content in three events; a held
    // stream stops after the first of them.
    const int third = static_cast<int>(content.size() / 3);
    const std::vector<std::string> events = {
        ": keep-alive\n\n",
        chunkEvent(content.left(third), QJsonValue::Null),
        chunkEvent(content.mid(third, third), QJsonValue::Null),
        chunkEvent(content.mid(2 * third), finish),
        "data: [DONE]\n\n",
    };
    response.set_chunked_content_provider(
        "text/event-stream", [this, events, dropMidAnswer](size_t, httplib::DataSink &sink) {
            for (std::size_t i = 0; i < events.size(); ++i) {
                if (!sink.write(events[i].data(), events[i].size()))
                    return false;
                // Index 1 is the first content event, index 0 being the keep-alive comment.
                if (i == 1 && dropMidAnswer)
                    return false; // the connection ends after the first piece of content
                if (i == 1)
                    waitWhileHeld();
            }
            sink.done();
            return true;
        });
}

// d is built before the server so the registered handler can reach it.
ChatStandIn::ChatStandIn() : d(std::make_unique<State>())
{
    d->server = std::make_unique<LoopbackHttpServer>(
        [this](httplib::Server &server) {
            server.Post(R"(.*/chat/completions)", [this](const httplib::Request &request, httplib::Response &response) {
                d->handle(request, response);
            });
        },
        "the chat stand-in");
}

// closing is set and waiters woken before the server is reset, so handlers blocked in
// waitWhileHeld return at once instead of after up to 30 s.
ChatStandIn::~ChatStandIn()
{
    {
        const std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->released.notify_all();
    d->server.reset();
}

QString ChatStandIn::baseUrl() const
{
    // Ends in /v1 so a client that appends /chat/completions hits the registered route.
    return d->server->baseUrl() + QStringLiteral("/v1");
}

ChatStandIn::Environment ChatStandIn::useForLlm(const QByteArray &key) const
{
    // The key is passed in rather than fixed, so a test can give a wrong one and get 401 answers.
    return {ScopedEnv("NORVEX_LLM_URL", baseUrl().toUtf8()), ScopedEnv("NORVEX_LLM_KEY", key),
            ScopedEnv("NORVEX_LLM_MODEL", kModel)};
}

// The first matching phrase decides, so an instruction naming both languages gets EN.
QString ChatStandIn::answerFor(const QString &instruction, const QString &text)
{
    if (instruction.contains(QLatin1String("into English")))
        return QStringLiteral("EN(%1)").arg(text);
    if (instruction.contains(QLatin1String("into Simplified Chinese")))
        return QStringLiteral("ZH(%1)").arg(text);
    return QStringLiteral("AI(%1)").arg(text);
}

void ChatStandIn::setFault(const Fault &fault)
{
    const std::lock_guard lock(d->mutex);
    // Replaces any earlier fault, including its remaining count.
    d->fault = fault;
}

void ChatStandIn::setFaultMix(std::shared_ptr<FaultMix> mix)
{
    const std::lock_guard lock(d->mutex);
    d->mix = std::move(mix);
}

ChatStandIn::Reply ChatStandIn::Reply::whole(const QByteArray &body)
{
    return {"application/json", {body}};
}

ChatStandIn::Reply ChatStandIn::Reply::stream(std::vector<QByteArray> events)
{
    return {"text/event-stream", std::move(events)};
}

// Example: {"a","b"} gives two chunk events, the second with finish reason stop, then [DONE]; an
// empty list gives [DONE] alone.
ChatStandIn::Reply ChatStandIn::Reply::streamOf(const std::vector<QString> &contents)
{
    std::vector<QByteArray> events;
    for (std::size_t i = 0; i < contents.size(); ++i)
        events.push_back(QByteArray::fromStdString(
            chunkEvent(contents[i], i + 1 == contents.size() ? QJsonValue(QStringLiteral("stop")) : QJsonValue())));
    events.push_back("data: [DONE]\n\n");
    return stream(std::move(events));
}

void ChatStandIn::enqueue(Reply reply)
{
    const std::lock_guard lock(d->mutex);
    d->replies.push_back(std::move(reply));
}

void ChatStandIn::setRenames(Renames renames)
{
    const std::lock_guard lock(d->mutex);
    d->renames = std::move(renames);
}

void ChatStandIn::setCutByLength(bool cut)
{
    const std::lock_guard lock(d->mutex);
    d->cutByLength = cut;
}

// Clearing repliesReleased makes a new hold block again after an earlier release. Turning hold off
// does not notify, so current waiters see it only on release, closing or timeout.
void ChatStandIn::holdReplies(bool hold)
{
    const std::lock_guard lock(d->mutex);
    d->holdReplies = hold;
    d->repliesReleased = false;
}

void ChatStandIn::releaseReplies()
{
    {
        const std::lock_guard lock(d->mutex);
        d->repliesReleased = true;
    }
    d->released.notify_all();
}

std::vector<ChatStandIn::Request> ChatStandIn::requests() const
{
    const std::lock_guard lock(d->mutex);
    // A copy in arrival order, rejected requests included.
    return d->requests;
}

bool ChatStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    // False if fewer than count requests were recorded when timeout expires.
    return d->arrived.wait_for(lock, timeout, [this, count] { return d->requests.size() >= count; });
}

} // namespace norvex::test
