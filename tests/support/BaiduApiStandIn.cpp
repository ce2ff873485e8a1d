#include "norvex/test/BaiduApiStandIn.h"

#include "norvex/test/LoopbackHttpServer.h"
#include "norvex/test/LoopbackSocket.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace norvex::test {
namespace {

// The request's fields, from the query of a GET or the form of a POST.
// The form is read here, not by cpp-httplib, whose reader refuses a form
// of more than 8 KiB, far less than the API's 6000 bytes of text encoded.
using Fields = std::function<QString(const char *name)>;

// Captures the request by reference, so the returned function is only good while that request
// lives; both handlers pass it straight into handle and are done with it when handle returns.
Fields queryFields(const httplib::Request &request)
{
    return [&request](const char *name) { return QString::fromStdString(request.get_param_value(name)); };
}

// '+' is turned into a blank before QUrlQuery decodes, since QUrlQuery leaves '+' as it is; an
// encoded plus survives, so "a+b%2B" yields "a b+".
Fields formFields(const std::string &body)
{
    QByteArray form = QByteArray::fromStdString(body);
    form.replace('+', ' ');
    const QUrlQuery query(QString::fromLatin1(form));
    return [query](const char *name) { return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The error code goes out as a JSON string, not a number, e.g.
// {"error_code":"54001","error_msg":"Invalid Sign"}.
std::string errorReply(const QByteArray &code, const QString &message)
{
    return compact(
        QJsonObject{{QStringLiteral("error_code"), QString::fromLatin1(code)}, {QStringLiteral("error_msg"), message}});
}

} // namespace

struct BaiduApiStandIn::State {
    mutable std::mutex mutex;
    std::vector<Request> requests;
    // errorCount 0 means no scripted error; a positive count is spent one per accepted request; a
    // negative count is never spent, so errorCode answers every accepted request.
    QByteArray errorCode;
    int errorCount = 0;
    // Reply bodies sent verbatim, first in first out, one per accepted request that gets no
    // scripted error.
    std::deque<QByteArray> replies;
    std::shared_ptr<FaultMix> mix;
    std::unique_ptr<LoopbackHttpServer> server;

    void handle(const Fields &parameter, int remotePort, httplib::Response &response);
};

void BaiduApiStandIn::State::handle(const Fields &parameter, int remotePort, httplib::Response &response)
{
    // A field the request lacks reads as an empty string and takes part in the sign check as such.
    Request request{parameter("q"),     parameter("from"), parameter("to"),
                    parameter("appid"), parameter("salt"), parameter("sign")};
    // The expected sign is the lowercase hex MD5 of appid, q, salt and the key joined in that
    // order, over their UTF-8 bytes.
    const QByteArray expectedSign =
        QCryptographicHash::hash((request.appid + request.q + request.salt + QLatin1String(kKey)).toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex();
    const auto json = "application/json";
    // The appid check comes first, so a request with both a wrong appid and a wrong sign is
    // answered 52003. A rejected request gets its error body here, is still logged below without
    // being marked accepted, and returns before any scripted answer or fault.
    if (request.appid != QLatin1String(kAppid)) {
        response.set_content(errorReply("52003", QStringLiteral("UNAUTHORIZED USER")), json);
    } else if (request.sign.toLatin1() != expectedSign) {
        response.set_content(errorReply("54001", QStringLiteral("Invalid Sign")), json);
    } else {
        request.accepted = true;
    }
    QByteArray scriptedError;
    std::optional<QByteArray> queued;
    std::shared_ptr<FaultMix> mixed;
    {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
        // An accepted request takes at most one source of answer: a scripted error, else the next
        // queued reply, else the fault mix; the mix is never drawn while an error or a queued
        // reply is pending.
        if (request.accepted && errorCount != 0) {
            scriptedError = errorCode;
            if (errorCount > 0)
                --errorCount;
        } else if (request.accepted && !replies.empty()) {
            queued = replies.front();
            replies.pop_front();
        } else if (request.accepted) {
            mixed = mix;
        }
    }
    if (!request.accepted)
        return;
    FaultMix::Fault drawn;
    if (mixed)
        drawn = mixed->next(FaultMix::Stream::baiduApi);
    // Closes the server's own end of this connection, found by the server's port and the client's
    // port, so no answer reaches the client; the 500 status is only for the library.
    if (drawn.drop == FaultMix::Fault::Drop::beforeAnswer) {
        const loopback::Handle fd = loopback::findServerSide(server->port(), static_cast<quint16>(remotePort));
        if (fd != loopback::kNoSocket)
            loopback::closeConnection(fd);
        response.status = 500;
        return;
    }
    // A refusal drawn from the mix is played as the 54003 error reply.
    if (drawn.refused)
        scriptedError = "54003";
    if (!scriptedError.isEmpty()) {
        response.set_content(errorReply(scriptedError, scriptedError == "54003" ? QStringLiteral("Invalid Access Limit")
                                                                                : QStringLiteral("scripted")),
                             json);
        return;
    }
    if (queued) {
        response.set_content(queued->toStdString(), json);
        return;
    }
    QJsonArray results;
    // Each non-empty line of q becomes one result; with to "de" the line "hi" becomes dst
    // "DE<hi>".
    for (const QString &line : request.q.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        results.append(
            QJsonObject{{QStringLiteral("src"), line},
                        {QStringLiteral("dst"), request.to.toUpper() + QLatin1Char('<') + line + QLatin1Char('>')}});
    const std::string answer = compact(QJsonObject{{QStringLiteral("from"), request.from},
                                                   {QStringLiteral("to"), request.to},
                                                   {QStringLiteral("trans_result"), results}});
    if (drawn.drop == FaultMix::Fault::Drop::midAnswer) {
        // Half the answer under its whole length, then the connection ends.
        const std::string half = answer.substr(0, answer.size() / 2);
        // The provider is told the full length but writes only the first half, once, then returns
        // false, which ends the response: a 100-byte answer announces 100 bytes and delivers 50.
        response.set_content_provider(answer.size(), json, [half](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write(half.data(), half.size());
            return false;
        });
        return;
    }
    response.set_content(answer, json);
}

BaiduApiStandIn::BaiduApiStandIn() : d(std::make_unique<State>())
{
    d->server = std::make_unique<LoopbackHttpServer>(
        [this](httplib::Server &server) {
            server.Get("/api/trans/vip/translate",
                       [this](const httplib::Request &request, httplib::Response &response) {
                           d->handle(queryFields(request), request.remote_port, response);
                       });
            server.Post("/api/trans/vip/translate", [this](const httplib::Request &request, httplib::Response &response,
                                                           const httplib::ContentReader &reader) {
                // The form is read whole up to 1 MiB; the reader stops once the body passes that
                // size, and such a request is answered 413 without being logged.
                constexpr std::size_t kMaxBody = 1024 * 1024;
                std::string body;
                const bool read = reader([&body](const char *data, std::size_t length) {
                    body.append(data, length);
                    return body.size() <= kMaxBody;
                });
                if (!read || body.size() > kMaxBody) {
                    response.status = 413;
                    return;
                }
                d->handle(formFields(body), request.remote_port, response);
            });
        },
        "the Baidu open API stand-in");
}

BaiduApiStandIn::~BaiduApiStandIn()
{
    // Stops the server while State is still whole, since the handlers reach State through d.
    d->server.reset();
}

QString BaiduApiStandIn::baseUrl() const
{
    return d->server->baseUrl();
}

ScopedEnv BaiduApiStandIn::useForBaiduApi() const
{
    return ScopedEnv("NORVEX_BAIDU_API_URL", baseUrl().toUtf8());
}

// count works as State::errorCount does: 0 clears the scripted error, n answers the next n
// accepted requests, and a negative count answers all of them.
void BaiduApiStandIn::setErrorCode(const QByteArray &code, int count)
{
    const std::lock_guard lock(d->mutex);
    d->errorCode = code;
    d->errorCount = count;
}

void BaiduApiStandIn::enqueueReply(const QByteArray &body)
{
    const std::lock_guard lock(d->mutex);
    d->replies.push_back(body);
}

void BaiduApiStandIn::setFaultMix(std::shared_ptr<FaultMix> mix)
{
    const std::lock_guard lock(d->mutex);
    d->mix = std::move(mix);
}

// Returns a copy of the log, rejected requests included.
std::vector<BaiduApiStandIn::Request> BaiduApiStandIn::requests() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests;
}

} // namespace norvex::test
