#include "norvex/test/BaiduStandIn.h"

#include <atomic>
#include <memory>

#include "norvex/engine/GoogleToken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

#include "norvex/test/LoopbackSocket.h"

namespace norvex::test {
namespace {

using namespace std::chrono_literals;

// Entries the server library adds to a request's header map for the connection's addresses and
// ports; handle leaves them out so the record holds only the headers the client sent.
bool isPseudoHeader(const std::string &name)
{
    static const char *const pseudo[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
    return std::any_of(std::begin(pseudo), std::end(pseudo), [&name](const char *p) { return name == p; });
}

// Byte-for-byte copies between std::string and QByteArray, sized explicitly so embedded NUL bytes
// are kept.
QByteArray toBytes(const std::string &text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// HTML form decoding: '+' is a blank, %XX a byte, the bytes UTF-8.
QString formDecode(QByteArray value)
{
    // '+' becomes a blank before percent decoding, so an encoded %2B stays a plus.
    value.replace('+', ' ');
    // Decoded by hand: QUrl's decoding drops a leading U+FEFF, and a client's
    // text must be seen exactly as it was sent.
    const QByteArray bytes = QByteArray::fromPercentEncoding(value);
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    // "%EF%BB%BFhi" decodes to bytes that begin with the UTF-8 form of U+FEFF; if fromUtf8 dropped
    // that character it is put back, so the text still starts with it.
    if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    return text;
}

// Pairs keep their order and duplicates; a pair with no '=' is a name with an empty value, and an
// empty segment, as in "a&&b", adds a field with empty name and value. An empty body yields no
// fields.
net::FormFields decodeForm(const QByteArray &body)
{
    net::FormFields fields;
    if (body.isEmpty())
        return fields;
    const QList<QByteArray> pairs = body.split('&');
    for (const QByteArray &pair : pairs) {
        const int equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.append({formDecode(name), formDecode(value)});
    }
    return fields;
}

// "a=1; b" yields (a, 1) and (b, empty); blank parts are skipped, names and values are not
// decoded, and a value keeps any '=' after the first.
std::vector<std::pair<QByteArray, QByteArray>> parseCookies(const QByteArray &header)
{
    std::vector<std::pair<QByteArray, QByteArray>> cookies;
    const QList<QByteArray> parts = header.split(';');
    for (const QByteArray &part : parts) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        const int equals = trimmed.indexOf('=');
        cookies.emplace_back(equals < 0 ? trimmed : trimmed.left(equals),
                             equals < 0 ? QByteArray() : trimmed.mid(equals + 1));
    }
    return cookies;
}

// Method and path must both match exactly; anything else, such as a POST to /portal, is Other.
BaiduStandIn::Endpoint endpointOf(const QByteArray &method, const QByteArray &path)
{
    using Endpoint = BaiduStandIn::Endpoint;
    if (method == "GET" && path == "/portal")
        return Endpoint::Portal;
    if (method == "GET" && path == "/")
        return Endpoint::Page;
    if (method == "POST" && path == "/langdetect")
        return Endpoint::LangDetect;
    if (method == "POST" && path == "/v2transapi")
        return Endpoint::Translate;
    return Endpoint::Other;
}

// Token and gtk faults fit only the page, NoLan only language detection, and the three
// translation-content faults only translation. Every other fault fits any served endpoint but
// never Other, which is answered 404 before faults are played.
bool faultFits(BaiduStandIn::Endpoint endpoint, BaiduStandIn::Fault fault)
{
    using Endpoint = BaiduStandIn::Endpoint;
    using Fault = BaiduStandIn::Fault;
    switch (fault) {
    case Fault::NoToken:
    case Fault::NoGtk:
        return endpoint == Endpoint::Page;
    case Fault::NoLan:
        return endpoint == Endpoint::LangDetect;
    case Fault::NoTransResult:
    case Fault::ElementWithoutDst:
    case Fault::NoPassages:
        return endpoint == Endpoint::Translate;
    default:
        return endpoint != Endpoint::Other;
    }
}

// Covers the CJK Unified Ideographs block, Extension A, all of plane 2 and the Compatibility
// Ideographs; kana or Hangul alone do not count.
bool holdsCjkIdeograph(const QString &text)
{
    const QVector<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2FFFF) ||
               (c >= 0xF900 && c <= 0xFAFF);
    });
}

// The text cut into characters as the signing script counts them: a
// surrogate pair is one, every other UTF-16 unit is one.
QStringList signCharacters(const QString &text)
{
    QStringList characters;
    for (int i = 0; i < text.size(); ++i) {
        // "a", one emoji written as a surrogate pair, and "b" make three characters from four
        // UTF-16 units; a lone surrogate counts as one character.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            characters.append(text.mid(i, 2));
            ++i;
        } else {
            characters.append(text.mid(i, 1));
        }
    }
    return characters;
}

// Decimal digits modulo 2^32; anything but a run of digits counts as 0.
quint32 keyPart(const QString &text)
{
    // "123" gives 123, while "12a" and an empty part give 0; digits past 2^32 wrap, so
    // "4294967296" gives 0.
    if (text.isEmpty())
        return 0;
    quint32 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10u + static_cast<quint32>(c.unicode() - u'0');
    }
    return value;
}

// The one passage the stand-in makes of a non-empty line.
QString fakePassage(const QString &line, const QString &to)
{
    // "hi" with to "en" becomes "EN<hi>"; handle and fakeTranslation both use this form, so tests
    // can predict each dst.
    return to.toUpper() + QLatin1Char('<') + line + QLatin1Char('>');
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The body sent with status 502 for the NotJson fault: HTML where JSON is expected.
const QByteArray kErrorPage = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                              "<body><center><h1>502 Bad Gateway</h1></center></body></html>";

} // namespace

bool BaiduStandIn::Request::hasHeader(const QByteArray &name) const
{
    // Header names match case-insensitively.
    return std::any_of(headers.begin(), headers.end(),
                       [&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray BaiduStandIn::Request::header(const QByteArray &name) const
{
    // The first matching header wins; an absent header reads as empty, so hasHeader is needed to
    // tell it from an empty one.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QByteArray> BaiduStandIn::Request::headerNames() const
{
    // Names are lowercased and sorted, duplicates kept, so a test can compare header sets without
    // regard to order or case.
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first.toLower());
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray BaiduStandIn::Request::cookie(const QByteArray &name) const
{
    // Cookie names match case-sensitively, and the first of duplicate cookies wins.
    for (const auto &[key, value] : cookies) {
        if (key == name)
            return value;
    }
    return {};
}

QString BaiduStandIn::Request::field(const QString &name) const
{
    // The first field of that exact name wins; an absent field reads as an empty string.
    for (const auto &[key, value] : form) {
        if (key == name)
            return value;
    }
    return {};
}

BaiduStandIn::BaiduStandIn(quint16 port, const QByteArray &host) : m_host(host)
{
    // A short keep-alive wait, so that stopping never waits long on a client
    // that keeps its connection open.
    m_server.set_keep_alive_timeout(1);
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, toBytes(request.body), response);
    };
    // Bodies are read here rather than by the library, which refuses form
    // bodies above 8 KiB, far below a 4000-character piece.
    const auto bodyReader = [this](const httplib::Request &request, httplib::Response &response,
                                   const httplib::ContentReader &reader) {
        QByteArray body;
        // No size limit here: the whole body is gathered however long it is.
        reader([&body](const char *data, size_t length) {
            body.append(data, static_cast<int>(length));
            return true;
        });
        handle(request, body, response);
    };
    // Every path and method pair is routed to handle, which decides the endpoint itself; GET and
    // DELETE bodies come from the library, POST and PUT through bodyReader.
    m_server.Get(".*", handler);
    m_server.Post(".*", bodyReader);
    m_server.Put(".*", bodyReader);
    m_server.Delete(".*", handler);
    // Port 0 asks for any free port, which then becomes m_port; a bind failure throws before any
    // thread starts.
    if (port == 0) {
        const int bound = m_server.bind_to_any_port(toStd(host));
        if (bound <= 0)
            throw std::runtime_error("the Baidu stand-in cannot bind a port on " + toStd(host));
        m_port = static_cast<quint16>(bound);
    } else {
        if (!m_server.bind_to_port(toStd(host), port))
            throw std::runtime_error("the Baidu stand-in cannot bind " + toStd(host) + ":" + std::to_string(port));
        m_port = port;
    }
    // loopEnded is shared so that it outlives the constructor inside the thread; it lets the wait
    // below end if listen_after_bind returns at once without ever running.
    const auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, loopEnded] {
        m_server.listen_after_bind();
        loopEnded->store(true);
    });
    // cpp-httplib's stop() does nothing until the server loop has marked
    // itself running; a stand-in destroyed before that would leave the loop
    // serving forever and the destructor's join hanging.
    while (!m_server.is_running() && !loopEnded->load())
        std::this_thread::yield();
}

BaiduStandIn::~BaiduStandIn()
{
    // Hang handlers are released first; otherwise the join could wait on a handler that never
    // returns.
    releaseWaiting();
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString BaiduStandIn::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(QString::fromUtf8(m_host)).arg(m_port);
}

QString BaiduStandIn::portalUrl() const
{
    return baseUrl() + QStringLiteral("/portal");
}

BaiduStandIn::Environment BaiduStandIn::useForBaidu() const
{
    // Both variables are set together; the portal URL is the base URL plus /portal.
    return Environment{ScopedEnv("NORVEX_BAIDU_PORTAL_URL", portalUrl().toUtf8()),
                       ScopedEnv("NORVEX_BAIDU_URL", baseUrl().toUtf8())};
}

void BaiduStandIn::setToken(const QString &token)
{
    const std::lock_guard lock(m_mutex);
    m_token = token;
}

void BaiduStandIn::setGtk(const QString &gtk)
{
    const std::lock_guard lock(m_mutex);
    m_gtk = gtk;
}

QString BaiduStandIn::token() const
{
    const std::lock_guard lock(m_mutex);
    return m_token;
}

QString BaiduStandIn::gtk() const
{
    const std::lock_guard lock(m_mutex);
    return m_gtk;
}

void BaiduStandIn::setPageVariant(PageVariant variant)
{
    const std::lock_guard lock(m_mutex);
    m_variant = variant;
}

void BaiduStandIn::setDetectedLanguage(const QString &lan)
{
    const std::lock_guard lock(m_mutex);
    m_detectedLanguage = lan;
}

void BaiduStandIn::setFault(Endpoint endpoint, Fault fault, int nth)
{
    // A fault that does not fit the endpoint, or a negative nth, is rejected before locking. nth 0
    // fires on every visit to the endpoint and n only on its nth visit counted from 1. Faults stay
    // until clearFaults, and the first matching one in insertion order wins.
    if (!faultFits(endpoint, fault) || nth < 0)
        throw std::invalid_argument("this fault does not fit that endpoint of the Baidu stand-in");
    const std::lock_guard lock(m_mutex);
    m_faults.emplace_back(endpoint, fault, nth);
}

void BaiduStandIn::clearFaults()
{
    const std::lock_guard lock(m_mutex);
    m_faults.clear();
}

void BaiduStandIn::setServiceError(const ServiceError &error)
{
    const std::lock_guard lock(m_mutex);
    m_serviceError = error;
    // A negative count is replaced by ServiceError::kAll. handle plans an error for each
    // translation request while the remaining count is non-zero, and counts it down only while it
    // is positive.
    m_serviceErrorsLeft = error.count < 0 ? ServiceError::kAll : error.count;
}

void BaiduStandIn::clearServiceError()
{
    const std::lock_guard lock(m_mutex);
    m_serviceError.reset();
    m_serviceErrorsLeft = 0;
}

std::size_t BaiduStandIn::serviceErrorCount() const
{
    const std::lock_guard lock(m_mutex);
    // Counts only errors planned from setServiceError, not 1022 refusals drawn from the fault mix;
    // clearServiceError does not reset it.
    return m_serviceErrorsSent;
}

QString BaiduStandIn::serviceErrorMessage(int code)
{
    // Codes other than 997, 998 and 1022 all share the default message.
    switch (code) {
    case 997:
        return QStringLiteral("未知错误");
    case 998:
        return QStringLiteral("sign校验失败");
    case 1022:
        return QStringLiteral("访问出现异常，请刷新后重试！");
    default:
        return QStringLiteral("服务繁忙");
    }
}

void BaiduStandIn::setRenames(Renames renames)
{
    const std::lock_guard lock(m_mutex);
    m_renames = std::move(renames);
}

void BaiduStandIn::setFaultMix(std::shared_ptr<FaultMix> mix)
{
    const std::lock_guard lock(m_mutex);
    m_mix = std::move(mix);
}

void BaiduStandIn::enqueueTranslation(const QByteArray &body)
{
    const std::lock_guard lock(m_mutex);
    // Each queued body answers one accepted translation request verbatim, first in first out,
    // unless that request was given a service error.
    m_translations.push_back(body);
}

void BaiduStandIn::setObserver(std::function<void(const Request &)> observer)
{
    const std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

std::vector<BaiduStandIn::Request> BaiduStandIn::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t BaiduStandIn::requestCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool BaiduStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Returns false if the timeout passes first; requests removed by clearRequests no longer
    // count.
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void BaiduStandIn::clearRequests()
{
    // Visit counters are not reset, so an nth fault keeps counting across a clear.
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void BaiduStandIn::releaseWaiting()
{
    {
        const std::lock_guard lock(m_mutex);
        // m_released stays set from then on: any Hang fault after this answers 503 at once.
        m_released = true;
    }
    m_changed.notify_all();
}

QString BaiduStandIn::expectedSign(const QString &text, const QString &gtk)
{
    const QStringList characters = signCharacters(text);
    const int count = characters.size();
    QString sample = text;
    // Above 30 characters the sign covers only the first 10, the 10 starting at count / 2 - 5, and
    // the last 10; with 40 characters those are 0–9, 15–24 and 30–39.
    if (count > 30) {
        const int middle = count / 2 - 5;
        sample = characters.mid(0, 10).join(QString()) + characters.mid(middle, 10).join(QString()) +
                 characters.mid(count - 10).join(QString());
    }
    // gtk is read as two dot-separated numbers m and s, and a missing or non-numeric part counts
    // as 0; "12.34" gives m 12 and s 34, and the sign is n and n xor m joined by a dot.
    const QStringList parts = gtk.split(QLatin1Char('.'));
    const quint32 m = keyPart(parts.value(0));
    const quint32 s = keyPart(parts.value(1));
    const quint32 n = engine::googleTokenHash(sample, m, s);
    return QString::number(n) + QLatin1Char('.') + QString::number(n ^ m);
}

QString BaiduStandIn::fakeTranslation(const QString &query, const QString &to)
{
    QString translation;
    // Empty lines are skipped and each passage ends in a blank line: "a\n\nb" to en gives
    // "EN<a>\n\nEN<b>\n\n".
    const QStringList lines = query.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        translation += fakePassage(line, to) + QLatin1String("\n\n");
    }
    return translation;
}

QByteArray BaiduStandIn::pageBody(int visit, const QString &token, const QString &gtk, PageVariant variant,
                                  bool withToken, bool withGtk)
{
    QByteArray page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>百度翻译-200种语言互译、沟通全世界！</title>\n</head>\n<body>\n<script>\n";
    if (variant == PageVariant::UnclosedFirst) {
        // Neither opening closes on its line; a reader that crosses the line
        // feed would take the decoy on the next line.
        if (withToken)
            page += "// token: 'unfinished\n// decoy' => wrong token\n";
        if (withGtk)
            page += "// window.gtk = 'unfinished\n// decoy' => wrong gtk\n";
    }
    page += "window['common'] = {\n";
    // With withToken or withGtk false, the token or gtk line is left out entirely, as the NoToken
    // and NoGtk faults need.
    if (withToken)
        page += "    token: '" + token.toUtf8() + "',\n";
    // systime differs with each visit, so successive pages are never byte-identical.
    page += "    systime: '" + QByteArray::number(1700000000000LL + visit) + "'\n};\n";
    if (withGtk)
        page += "window.gtk = '" + gtk.toUtf8() + "';\n";
    page += "</script>\n</body>\n</html>\n";
    return page;
}

void BaiduStandIn::handle(const httplib::Request &request, const QByteArray &body, httplib::Response &response)
{
    Request record;
    record.method = toBytes(request.method);
    record.path = toBytes(request.path);
    record.endpoint = endpointOf(record.method, record.path);
    record.body = body;
    // The client's headers are kept in the library's order, duplicates included.
    for (const auto &[name, value] : request.headers) {
        if (!isPseudoHeader(name))
            record.headers.emplace_back(toBytes(name), toBytes(value));
    }
    record.cookies = parseCookies(record.header("Cookie"));
    // Only POST bodies are decoded as forms; other methods keep just the raw body.
    if (record.method == "POST")
        record.form = decodeForm(record.body);
    record.remotePort = request.remote_port;

    // Everything the answer depends on is read under the lock, at arrival.
    std::optional<Fault> fault;
    std::optional<int> plannedErrno;
    QString token;
    QString gtk;
    PageVariant variant = PageVariant::Plain;
    QString detected;
    int visit = 0;
    std::function<void(const Request &)> observer;
    std::shared_ptr<FaultMix> mix;
    {
        const std::lock_guard lock(m_mutex);
        // Visits are counted per endpoint from 1 and never reset; the first fault in m_faults for
        // this endpoint with nth 0 or nth equal to this visit wins.
        visit = ++m_visits[record.endpoint];
        for (const auto &[endpoint, kind, nth] : m_faults) {
            if (endpoint == record.endpoint && (nth == 0 || nth == visit)) {
                fault = kind;
                break;
            }
        }
        // A service error is planned for each translation request, accepted or not, while any are
        // left, and it outranks every other answer below.
        if (record.endpoint == Endpoint::Translate && m_serviceError && m_serviceErrorsLeft != 0) {
            plannedErrno = m_serviceError->code;
            ++m_serviceErrorsSent;
            if (m_serviceErrorsLeft > 0)
                --m_serviceErrorsLeft;
        }
        token = m_token;
        gtk = m_gtk;
        variant = m_variant;
        detected = m_detectedLanguage;
        observer = m_observer;
        mix = m_mix;
    }

    // The service's checks of a translation request.
    std::optional<QByteArray> queuedTranslation;
    Renames renaming;
    int refusal = 0;
    QString refusalText;
    if (record.endpoint == Endpoint::Translate) {
        // Checks run in order and the first failure decides the code: a missing cookie gives 1022,
        // a wrong token 997, and a sign that does not match the query under the current gtk 998.
        if (record.cookie("BAIDUID").isEmpty() || record.cookie("FANYI_SESSION").isEmpty()) {
            refusal = 1022;
            refusalText = QStringLiteral("missing the portal's or the page's cookie");
        } else if (record.field(QStringLiteral("token")) != token) {
            refusal = 997;
            refusalText = QStringLiteral("unknown token");
        } else if (record.field(QStringLiteral("sign")) != expectedSign(record.field(QStringLiteral("query")), gtk)) {
            refusal = 998;
            refusalText = QStringLiteral("sign does not match the query");
        }
        record.accepted = refusal == 0;
    }

    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(record);
        renaming = m_renames;
        // A queued translation is taken only by an accepted request with no planned error, so a
        // refused request leaves it for the next one.
        if (record.accepted && !plannedErrno && !m_translations.empty()) {
            queuedTranslation = m_translations.front();
            m_translations.pop_front();
        }
    }
    // Waiters and the observer see the request before its answer is built or any fault is played.
    m_changed.notify_all();
    if (observer)
        observer(record);

    // The mix plays its faults through the scripted ones' paths.
    if (mix && !fault && !plannedErrno && !queuedTranslation && record.endpoint != Endpoint::Other) {
        const bool translation = record.endpoint == Endpoint::Translate;
        const FaultMix::Fault drawn =
            mix->next(translation ? FaultMix::Stream::baiduTranslate : FaultMix::Stream::baiduPages);
        // A drop before the answer becomes Close and a drop mid-answer becomes CloseMidBody. A
        // refusal becomes errno 1022 on translation only; a refusal drawn for a page is ignored.
        if (drawn.drop == FaultMix::Fault::Drop::beforeAnswer)
            fault = Fault::Close;
        else if (drawn.drop == FaultMix::Fault::Drop::midAnswer)
            fault = Fault::CloseMidBody;
        else if (drawn.refused && translation)
            plannedErrno = 1022;
    }

    QByteArray answer;
    QByteArray contentType = "application/json; charset=utf-8";
    switch (record.endpoint) {
    case Endpoint::Portal:
        contentType = "text/html; charset=utf-8";
        answer = "<!DOCTYPE html><html><head><title>百度一下，你就知道</title></head><body></body></html>";
        // Each visit sets a fresh value, portal1, portal2 and so on; the translation check needs
        // the cookie only to be present.
        response.set_header("Set-Cookie", "BAIDUID=portal" + std::to_string(visit) + "; Path=/");
        break;
    case Endpoint::Page:
        contentType = "text/html; charset=utf-8";
        answer = pageBody(visit, token, gtk, variant, fault != Fault::NoToken, fault != Fault::NoGtk);
        response.set_header("Set-Cookie", "FANYI_SESSION=page" + std::to_string(visit) + "; Path=/");
        break;
    case Endpoint::LangDetect: {
        const QString query = record.field(QStringLiteral("query"));
        // A set detected language wins. Otherwise any CJK ideograph in the query gives zh, and
        // anything else, an empty query included, gives en.
        const QString lan = !detected.isEmpty()        ? detected
                            : holdsCjkIdeograph(query) ? QStringLiteral("zh")
                                                       : QStringLiteral("en");
        QJsonObject reply{{QStringLiteral("error"), 0}, {QStringLiteral("msg"), QStringLiteral("success")}};
        if (fault != Fault::NoLan)
            reply.insert(QStringLiteral("lan"), lan);
        answer = json(reply);
        break;
    }
    case Endpoint::Translate: {
        const QString from = record.field(QStringLiteral("from"));
        const QString to = record.field(QStringLiteral("to"));
        const QString query = record.field(QStringLiteral("query"));
        // The translation answer is chosen in order: planned error, then queued body, then a
        // refusal or NoTransResult (errno 1000), then the made-up passages.
        if (plannedErrno) {
            answer = json({{QStringLiteral("errno"), *plannedErrno},
                           {QStringLiteral("errmsg"), serviceErrorMessage(*plannedErrno)},
                           {QStringLiteral("from"), from},
                           {QStringLiteral("to"), to},
                           {QStringLiteral("query"), query}});
            break;
        }
        if (queuedTranslation) {
            answer = *queuedTranslation;
            break;
        }
        if (refusal != 0 || fault == Fault::NoTransResult) {
            answer = json({{QStringLiteral("errno"), refusal != 0 ? refusal : 1000},
                           {QStringLiteral("errmsg"), refusal != 0 ? refusalText : QStringLiteral("service busy")},
                           {QStringLiteral("from"), from},
                           {QStringLiteral("to"), to},
                           {QStringLiteral("query"), query}});
            break;
        }
        QJsonArray data;
        const QStringList lines = query.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            // NoPassages leaves data empty while status stays 0.
            if (line.isEmpty() || fault == Fault::NoPassages)
                continue;
            // renamed applies the test's renames to the line before it is wrapped, while src keeps
            // the line as sent.
            data.append(QJsonObject{{QStringLiteral("dst"), fakePassage(renamed(line, renaming), to)},
                                    {QStringLiteral("prefixWrap"), 0},
                                    {QStringLiteral("src"), line}});
        }
        // ElementWithoutDst appends one element lacking dst after the real ones.
        if (fault == Fault::ElementWithoutDst)
            data.append(QJsonObject{{QStringLiteral("src"), QStringLiteral("passage without a translation")}});
        const QJsonObject transResult{{QStringLiteral("data"), data},
                                      {QStringLiteral("from"), from},
                                      {QStringLiteral("status"), 0},
                                      {QStringLiteral("to"), to},
                                      {QStringLiteral("type"), 2}};
        answer = json({{QStringLiteral("trans_result"), transResult}, {QStringLiteral("logid"), 1234567890}});
        break;
    }
    case Endpoint::Other:
        // Unknown routes return here, before any fault is played.
        response.status = 404;
        response.set_content("the Baidu stand-in serves /portal, /, /langdetect and /v2transapi only",
                             "text/plain; charset=utf-8");
        return;
    }

    // A planned service error is sent as it is: no fault touches it, and its branch above already
    // ran ahead of NoTransResult and NoPassages.
    if (fault && !plannedErrno) {
        switch (*fault) {
        case Fault::InvalidUtf8: {
            // A broken two-byte sequence inside the first quoted text, so the
            // answer is otherwise what it would have been.
            const int quote = answer.indexOf('"');
            // With no quote at all, the bad bytes go at the very start; in a page, the first quote
            // is the one in the meta tag's attribute.
            answer.insert(quote < 0 ? 0 : quote + 1, "\xC3\x28");
            break;
        }
        case Fault::NotJson:
            response.status = 502;
            contentType = "text/html";
            answer = kErrorPage;
            break;
        case Fault::Reset:
        case Fault::Close: {
            // The server side of the connection being answered: the socket
            // whose local port is the server's and whose peer port is the
            // client's (the test process also holds the client's end).
            const loopback::Handle fd = loopback::findServerSide(m_port, static_cast<quint16>(request.remote_port));
            if (fd != loopback::kNoSocket) {
                if (*fault == Fault::Reset)
                    loopback::resetConnection(fd);
                else
                    loopback::closeConnection(fd);
            }
            // If the socket was reset or closed, this status never reaches the client; if none was
            // found, the 500 goes out as an ordinary empty answer.
            response.status = 500;
            return;
        }
        case Fault::CloseMidBody: {
            const std::string partial = toStd(answer.left(answer.size() / 2));
            // Announces the partial length plus 1000 bytes, writes the partial once and returns
            // false to end the response, so a 200-byte answer announces 1100 bytes and delivers
            // 100.
            response.set_content_provider(partial.size() + 1000, toStd(contentType),
                                          [partial](size_t offset, size_t, httplib::DataSink &sink) {
                                              if (offset == 0)
                                                  sink.write(partial.data(), partial.size());
                                              return false;
                                          });
            return;
        }
        case Fault::Hang: {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_released; });
            response.status = 503;
            return;
        }
        default:
            break; // the content faults shaped the answer above
        }
    }
    response.set_content(toStd(answer), toStd(contentType));
}

} // namespace norvex::test
