// BaiduClient against the loopback Baidu stand-in: the five requests, their
// headers, cookies and forms, the scraping of real pages, and every way the
// exchange can fail.

#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/TempProgramDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <future>
#include <thread>

namespace norvex::engine {
namespace {

using test::BaiduStandIn;
using Endpoint = BaiduStandIn::Endpoint;
using Fault = BaiduStandIn::Fault;

// The exact User-Agent value that every one of the five requests must carry; the first test
// compares each recorded request's header to it byte for byte, so a change to the client's header
// has to be made here too.
const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/72.0.3626.121 Safari/537.36";

// Members are built in declaration order: dir copies webtrans.js first, then baidu starts, then
// environment comes from baidu.useForBaidu(). They are destroyed in reverse order, so environment
// goes before baidu and dir.
class BaiduClientTest : public ::testing::Test {
protected:
    // Each test gets its own dir with a fresh copy of the script. This matters because later tests
    // delete it or overwrite it with one that signs wrongly.
    BaiduClientTest() { dir.copyResource(QStringLiteral("webtrans.js")); }

    test::TempProgramDir dir;
    BaiduStandIn baidu;
    BaiduStandIn::Environment environment = baidu.useForBaidu();
    // One try per request unless a test asks for more: the counts are exact.
};

// Two lines of text come back as one EN<...> per line, each followed by a blank line. The table
// below fixes the order: portal, the page twice, language detection, then translation.
TEST_F(BaiduClientTest, SendsTheFiveRequestsInOrderWithOnlyTheirOwnHeaders)
{
    const QString text = QStringLiteral("今天天气很好。\n我们去公园散步。");
    BaiduClient client(text);
    EXPECT_EQ(client.run(), QStringLiteral("EN<今天天气很好。>\n\nEN<我们去公园散步。>\n\n"));

    const auto requests = baidu.requests();
    ASSERT_EQ(requests.size(), 5u);
    // The header lists are lowercase and complete, and headerNames() is compared as a whole list.
    // An extra header fails the test, such as a cookie sent on the portal visit or a content-type
    // sent on a GET.
    const struct {
        Endpoint endpoint;
        QByteArray method;
        QByteArray path;
        QList<QByteArray> headers;
    } expected[] = {
        {Endpoint::Portal, "GET", "/portal", {"host", "user-agent"}},
        {Endpoint::Page, "GET", "/", {"cookie", "host", "user-agent"}},
        {Endpoint::Page, "GET", "/", {"cookie", "host", "user-agent"}},
        {Endpoint::LangDetect,
         "POST",
         "/langdetect",
         {"content-length", "content-type", "cookie", "host", "user-agent"}},
        {Endpoint::Translate,
         "POST",
         "/v2transapi",
         {"content-length", "content-type", "cookie", "host", "user-agent"}},
    };
    // The loop runs over requests.size(), which the assertion above fixed at five, the number of
    // entries in expected.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &request = requests[i];
        EXPECT_EQ(request.endpoint, expected[i].endpoint);
        EXPECT_EQ(request.method, expected[i].method);
        EXPECT_EQ(request.path, expected[i].path);
        EXPECT_EQ(request.headerNames(), expected[i].headers);
        EXPECT_EQ(request.header("User-Agent"), kUserAgent);
        EXPECT_EQ(request.header("Host"), QStringLiteral("127.0.0.1:%1").arg(baidu.port()).toUtf8());
        if (request.method == "POST") {
            EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
            // Content-Length is compared as a number against the body's size in bytes, so
            // multi-byte UTF-8 text has to be counted in bytes, not characters.
            EXPECT_EQ(request.header("Content-Length").toInt(), request.body.size());
        }
    }
}

// The portal sets BAIDUID=portal1 and the first page sets FANYI_SESSION=page1. The second page
// replaces that with page2, and only the renewed value may reach the two posts.
TEST_F(BaiduClientTest, CarriesThePortalAndPageCookiesOnward)
{
    BaiduClient client(QStringLiteral("你好"));
    client.run();
    const auto requests = baidu.requests();
    ASSERT_EQ(requests.size(), 5u);
    using Cookies = std::vector<std::pair<QByteArray, QByteArray>>;
    // Sorting makes the check independent of the order in which the client lists its cookie pairs.
    const auto sorted = [](Cookies cookies) {
        std::sort(cookies.begin(), cookies.end());
        return cookies;
    };
    EXPECT_TRUE(requests[0].cookies.empty());
    EXPECT_EQ(sorted(requests[1].cookies), (Cookies{{"BAIDUID", "portal1"}}));
    EXPECT_EQ(sorted(requests[2].cookies), (Cookies{{"BAIDUID", "portal1"}, {"FANYI_SESSION", "page1"}}));
    // The second page renews the page cookie; both posts carry the renewed one.
    EXPECT_EQ(sorted(requests[3].cookies), (Cookies{{"BAIDUID", "portal1"}, {"FANYI_SESSION", "page2"}}));
    EXPECT_EQ(sorted(requests[4].cookies), (Cookies{{"BAIDUID", "portal1"}, {"FANYI_SESSION", "page2"}}));
}

// baidu's counters carry on across clients, so the second client's portal cookie is portal2 and
// its pages hand out page3 and page4. Index 5 is that client's portal visit, which must carry
// nothing from the first client.
TEST_F(BaiduClientTest, EveryClientStartsWithoutCookies)
{
    BaiduClient(QStringLiteral("第一段")).run();
    BaiduClient(QStringLiteral("第二段")).run();
    const auto requests = baidu.requests();
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_TRUE(requests[5].cookies.empty());
    EXPECT_EQ(requests[6].cookie("BAIDUID"), "portal2");
    // Index 9 is the second client's translation post, which must carry page4, the value renewed
    // by its own second page.
    EXPECT_EQ(requests[9].cookie("FANYI_SESSION"), "page4");
}

TEST_F(BaiduClientTest, PostsTheTextAndTheSevenFieldsInOrder)
{
    // The characters &, =, +, %, space and newline are the ones form encoding must escape, and
    // they are mixed with Chinese so that UTF-8 percent escapes appear as well.
    const QString text = QStringLiteral("Spring & summer = 春夏 + 100%\n第二行");
    BaiduClient client(text);
    client.run();
    const auto requests = baidu.requests();
    ASSERT_EQ(requests.size(), 5u);

    // The language detection body holds only the query field.
    EXPECT_EQ(requests[3].body, "query=" + net::formEncode(text));

    const auto &translate = requests[4];
    // The prefix shows each escape in turn: & becomes %26, = becomes %3D, + becomes %2B, % becomes
    // %25, a space becomes +, and the newline becomes %0A.
    EXPECT_TRUE(translate.body.startsWith("from=zh&to=en&query=Spring+%26+summer+%3D+%E6%98%A5%E5%A4%8F+%2B+100%25%0A"))
        << translate.body.toStdString();
    QStringList names;
    for (const auto &field : translate.form)
        names.append(field.first);
    // The order of the seven fields is checked, not just which fields are present.
    EXPECT_EQ(names, QStringList({"from", "to", "query", "transtype", "simple_means_flag", "sign", "token"}));
    EXPECT_EQ(translate.field(QStringLiteral("query")), text);
    EXPECT_EQ(translate.field(QStringLiteral("transtype")), QStringLiteral("realtime"));
    EXPECT_EQ(translate.field(QStringLiteral("simple_means_flag")), QStringLiteral("3"));
    // The sign that webtrans.js produces is checked against BaiduStandIn::expectedSign, computed
    // from the same text and the gtk that baidu served.
    EXPECT_EQ(translate.field(QStringLiteral("sign")), BaiduStandIn::expectedSign(text, baidu.gtk()));
    EXPECT_EQ(translate.field(QStringLiteral("token")), baidu.token());
    // accepted records that baidu took both the sign and the token.
    EXPECT_TRUE(translate.accepted);
}

// With forcedLan empty, baidu detects the language itself. Detected zh goes to en and any other
// language goes to zh. A forced "zh" sends even English text to en. Empty text still takes five
// requests, is detected as en and yields an empty result.
TEST_F(BaiduClientTest, TranslatesTowardsTheOtherLanguageOfTheDetectedOne)
{
    const struct {
        QString text;
        QString forcedLan; // empty: the stand-in detects
        QString from;
        QString to;
        QString result;
    } cases[] = {
        {QStringLiteral("中文"), QString(), "zh", "en", QStringLiteral("EN<中文>\n\n")},
        {QStringLiteral("plain English\n\nsecond"), QString(), "en", "zh",
         QStringLiteral("ZH<plain English>\n\nZH<second>\n\n")},
        {QStringLiteral("こんにちは"), QStringLiteral("jp"), "jp", "zh", QStringLiteral("ZH<こんにちは>\n\n")},
        {QStringLiteral("English"), QStringLiteral("zh"), "zh", "en", QStringLiteral("EN<English>\n\n")},
        {QString(), QString(), "en", "zh", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The fixture is shared by all cases of this loop, so the recorded requests and the forced
        // language are reset for each case.
        baidu.clearRequests();
        baidu.setDetectedLanguage(c.forcedLan);
        EXPECT_EQ(BaiduClient(c.text).run(), c.result);
        const auto requests = baidu.requests();
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(requests[4].field(QStringLiteral("from")), c.from);
        EXPECT_EQ(requests[4].field(QStringLiteral("to")), c.to);
    }
}

// The cases include a token holding space, +, / , = and &, gtk values holding a quote and a
// backslash, and an empty token and gtk. Each one must reach the translation post unchanged and
// still be accepted.
TEST_F(BaiduClientTest, ScrapesTokenAndGtkFromEachKindOfPage)
{
    const struct {
        BaiduStandIn::PageVariant variant;
        QString token;
        QString gtk;
    } cases[] = {
        {BaiduStandIn::PageVariant::Plain, QStringLiteral("a1b2c3"), QStringLiteral("320305.131321201")},
        {BaiduStandIn::PageVariant::UnclosedFirst, QStringLiteral("second-token"), QStringLiteral("406398.2087938574")},
        {BaiduStandIn::PageVariant::Plain, QStringLiteral("t o+k/e=n&"), QStringLiteral("1.2\"\\")},
        {BaiduStandIn::PageVariant::UnclosedFirst, QStringLiteral("令牌"), QStringLiteral("7.8\\\"")},
        {BaiduStandIn::PageVariant::Plain, QString(), QString()},
    };
    // A long text, so the sign for a long query is checked against expectedSign too.
    const QString text =
        QStringLiteral("这是一段需要签名的比较长的中文文本，它的长度超过了三十个字符，所以只签名其中的样本部分。");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token.toStdString() + " / " + c.gtk.toStdString());
        baidu.clearRequests();
        baidu.setPageVariant(c.variant);
        baidu.setToken(c.token);
        baidu.setGtk(c.gtk);
        // Setup is per case: the page shape, token and gtk are set before each run, and the
        // earlier requests are cleared.
        EXPECT_EQ(BaiduClient(text).run(), QStringLiteral("EN<%1>\n\n").arg(text));
        const auto requests = baidu.requests();
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(requests[4].field(QStringLiteral("token")), c.token);
        EXPECT_EQ(requests[4].field(QStringLiteral("sign")), BaiduStandIn::expectedSign(text, c.gtk));
        EXPECT_TRUE(requests[4].accepted);
    }
}

// One Kind per exception type that outcomeOf catches, plus Success.
enum class Kind { Success, Network, Service, ReplyFormat, Script };

// kindName makes a mismatch print readably. The tests compare its result with a std::string,
// because comparing two const char* values would compare pointers, not text.
const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Success:
        return "success";
    case Kind::Network:
        return "NetworkError";
    case Kind::Service:
        return "ServiceFailure";
    case Kind::ReplyFormat:
        return "ReplyFormatError";
    case Kind::Script:
        return "ScriptError";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Runs one exchange and tells how it ended, with the failure's message.
std::pair<Kind, QString> outcomeOf(const QString &text)
{
    // Handlers are tried in order, so a ServiceFailure is classed as Service even if it would also
    // match a later handler. Any other exception escapes and fails the test.
    try {
        BaiduClient client(text);
        client.run();
        return {Kind::Success, QString()};
    } catch (const net::ServiceFailure &error) {
        return {Kind::Service, error.message()};
    } catch (const NetworkError &error) {
        return {Kind::Network, error.message()};
    } catch (const ReplyFormatError &error) {
        return {Kind::ReplyFormat, error.message()};
    } catch (const ScriptError &error) {
        return {Kind::Script, error.message()};
    }
}

// One row of the failure table: which endpoint gets which fault, the expected Kind, how many
// requests were sent, and a fragment the message must contain.
struct FailureCase {
    const char *name;
    Endpoint endpoint;
    Fault fault;
    // Passed to setFault. The table uses 1 for the first page and 2 for the second, since the page
    // is requested twice; the other endpoints use 0.
    int nth;
    Kind kind;
    std::size_t requests; // sent before the exchange ended
    const char *fragment; // of the failure message
};

class BaiduFailures : public BaiduClientTest, public ::testing::WithParamInterface<FailureCase> {};

// The request count shows where the exchange stopped. For example, a fault on the second page
// leaves three requests: portal, page, page.
TEST_P(BaiduFailures, EndTheExchangeWithTheRightFailure)
{
    const FailureCase &c = GetParam();
    baidu.setFault(c.endpoint, c.fault, c.nth);
    const auto [kind, message] = outcomeOf(QStringLiteral("失败的例子"));
    EXPECT_EQ(kindName(kind), std::string(kindName(c.kind))) << message.toStdString();
    // An empty fragment is contained in every message, so the success rows check only the kind and
    // the count.
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.fragment))) << message.toStdString();
    EXPECT_EQ(baidu.requestCount(), c.requests);
}

// The portal and first page bodies are never read, so bad UTF-8 or a missing token there still
// ends in success after five requests. A failure status fails wherever it comes.
INSTANTIATE_TEST_SUITE_P(
    Faults, BaiduFailures,
    ::testing::Values(
        // The portal page and the first translator page are never read.
        FailureCase{"portal_not_utf8", Endpoint::Portal, Fault::InvalidUtf8, 0, Kind::Success, 5, ""},
        // A failure status is a failure wherever it comes (HTML error page, 502).
        FailureCase{"portal_error_page", Endpoint::Portal, Fault::NotJson, 0, Kind::Service, 1, "502"},
        FailureCase{"first_page_not_utf8", Endpoint::Page, Fault::InvalidUtf8, 1, Kind::Success, 5, ""},
        FailureCase{"first_page_without_token", Endpoint::Page, Fault::NoToken, 1, Kind::Success, 5, ""},
        FailureCase{"portal_reset", Endpoint::Portal, Fault::Reset, 0, Kind::Service, 1, "/portal"},
        FailureCase{"portal_closed", Endpoint::Portal, Fault::Close, 0, Kind::Service, 1, "/portal"},
        FailureCase{"first_page_cut_off", Endpoint::Page, Fault::CloseMidBody, 1, Kind::Service, 2, "GET"},
        FailureCase{"second_page_reset", Endpoint::Page, Fault::Reset, 2, Kind::Service, 3, "GET"},
        FailureCase{"second_page_not_utf8", Endpoint::Page, Fault::InvalidUtf8, 2, Kind::ReplyFormat, 3, "UTF-8"},
        FailureCase{"second_page_without_token", Endpoint::Page, Fault::NoToken, 2, Kind::ReplyFormat, 3, "token"},
        FailureCase{"second_page_without_gtk", Endpoint::Page, Fault::NoGtk, 2, Kind::ReplyFormat, 3, "gtk"},
        FailureCase{"second_page_error", Endpoint::Page, Fault::NotJson, 2, Kind::Service, 3, "502"},
        FailureCase{"lang_detect_not_utf8", Endpoint::LangDetect, Fault::InvalidUtf8, 0, Kind::ReplyFormat, 4, "UTF-8"},
        FailureCase{"lang_detect_not_json", Endpoint::LangDetect, Fault::NotJson, 0, Kind::Service, 4, "502"},
        FailureCase{"lang_detect_without_lan", Endpoint::LangDetect, Fault::NoLan, 0, Kind::ReplyFormat, 4, "lan"},
        FailureCase{"lang_detect_closed", Endpoint::LangDetect, Fault::Close, 0, Kind::Service, 4, "/langdetect"},
        FailureCase{"lang_detect_reset", Endpoint::LangDetect, Fault::Reset, 0, Kind::Service, 4, "POST"},
        FailureCase{"translation_not_utf8", Endpoint::Translate, Fault::InvalidUtf8, 0, Kind::ReplyFormat, 5, "UTF-8"},
        FailureCase{"translation_not_json", Endpoint::Translate, Fault::NotJson, 0, Kind::Service, 5, "502"},
        FailureCase{"translation_refused", Endpoint::Translate, Fault::NoTransResult, 0, Kind::Service, 5,
                    "trans_result"},
        FailureCase{"translation_element_without_dst", Endpoint::Translate, Fault::ElementWithoutDst, 0,
                    Kind::ReplyFormat, 5, "dst"},
        FailureCase{"translation_reset", Endpoint::Translate, Fault::Reset, 0, Kind::Service, 5, "/v2transapi"},
        FailureCase{"translation_cut_off", Endpoint::Translate, Fault::CloseMidBody, 0, Kind::Service, 5,
                    "/v2transapi"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Without the script, the portal and both pages still go out, and the exchange ends with a
// ScriptError before language detection, three requests in all.
TEST_F(BaiduClientTest, MissingScriptFailsBeforeTheLanguageDetection)
{
    QFile::remove(dir.filePath(QStringLiteral("webtrans.js")));
    const auto [kind, message] = outcomeOf(QStringLiteral("文本"));
    EXPECT_EQ(kindName(kind), std::string(kindName(Kind::Script))) << message.toStdString();
    EXPECT_EQ(baidu.requestCount(), 3u);
}

// The stand-in refuses a sign that does not match the query, so a script
// that signs wrongly cannot pass unnoticed.
TEST_F(BaiduClientTest, AWrongSignIsRefusedByTheService)
{
    // The script's e returns a constant, so the sign never matches the query.
    dir.writeFile(QStringLiteral("webtrans.js"), "function e(r) { return '123.456'; }");
    const auto [kind, message] = outcomeOf(QStringLiteral("文本"));
    EXPECT_EQ(kindName(kind), std::string(kindName(Kind::Service))) << message.toStdString();
    // The service code 998 must appear in the message, and the post itself still went out as the
    // fifth request.
    EXPECT_TRUE(message.contains(QLatin1String("998"))) << message.toStdString();
    const auto requests = baidu.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_FALSE(requests[4].accepted);
}

// The translation request never gets an answer. The worker thread runs the client under an
// AbortScope for flag, and the test looks for "aborted", not a failure.
TEST_F(BaiduClientTest, AnAbortEndsAHangingRequest)
{
    baidu.setFault(Endpoint::Translate, Fault::Hang);
    AbortFlag flag;
    auto outcome = std::async(std::launch::async, [&flag] {
        const AbortScope scope(flag);
        try {
            BaiduClient(QStringLiteral("文本")).run();
            return std::string("finished");
        } catch (const AbortedError &) {
            return std::string("aborted");
        } catch (const Failure &failure) {
            return std::string("failed: ") + failure.what();
        }
    });
    // This waits until the fifth request, the hanging translation, has arrived. The result is kept
    // rather than asserted at once, so that the abort below always releases the worker.
    const bool hanging = baidu.waitForRequests(5);
    flag.abort(); // also when the request never came, so that the worker ends
    ASSERT_TRUE(hanging);
    // The 30-second bound makes a client that ignores the abort fail the test instead of hanging
    // it.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "aborted");
}

// One piece through translatePieceWithBaidu: how many sessions (five
// requests each) it took, and how it ended.
struct PieceRetryCase {
    // setUp configures baidu or the script before the run. retries feeds the RetryRule, and
    // requests counts all requests, five per session.
    const char *name;
    std::function<void(BaiduStandIn &, test::TempProgramDir &)> setUp;
    int retries;
    std::optional<net::FailureKind> kind; // nullopt: the translation comes through
    int serviceCode;
    std::size_t requests;
};

class BaiduPieceRetries : public BaiduClientTest, public ::testing::WithParamInterface<PieceRetryCase> {};

TEST_P(BaiduPieceRetries, EachTryIsAFreshSession)
{
    const PieceRetryCase &c = GetParam();
    c.setUp(baidu, dir);
    const net::RetryRule rule{c.retries, std::chrono::seconds(0), std::chrono::seconds(60)};
    const QString text = QStringLiteral("文本");
    try {
        // The tries are the hop runner's, as every piece of a mode gets them.
        EXPECT_EQ(runWithRetries(
                      net::Service::baidu, [&] { return translatePieceWithBaidu(text); }, rule),
                  QStringLiteral("EN<文本>\n\n"));
        // Reached only when the piece was translated, which is wrong if the row expects a failure.
        EXPECT_FALSE(c.kind.has_value()) << "the piece came through";
    } catch (const net::ServiceFailure &failure) {
        ASSERT_TRUE(c.kind.has_value()) << failure.what();
        EXPECT_EQ(failure.info().kind, *c.kind) << failure.what();
        EXPECT_EQ(failure.info().service, net::Service::baidu);
        EXPECT_EQ(failure.info().serviceCode, c.serviceCode);
    }
    // The count divided by five gives the sessions used; 10 means a second session was started.
    EXPECT_EQ(baidu.requestCount(), c.requests);
    // A fresh session per try: every portal visit starts without cookies.
    for (const auto &request : baidu.requests()) {
        if (request.endpoint == Endpoint::Portal) {
            // Each portal visit, including one made by a retry, must come without a Cookie header.
            EXPECT_FALSE(request.hasHeader("Cookie"));
        }
    }
}

// The token changes after the client read it, once: the service answers 997.
void rotateTokenOnce(BaiduStandIn &baidu, test::TempProgramDir &)
{
    // The flag is held by a shared_ptr copied into the observer, so it outlives this function.
    // exchange(true) returns false only the first time, so the token changes exactly once.
    auto rotated = std::make_shared<std::atomic<bool>>(false);
    baidu.setObserver([&baidu, rotated](const BaiduStandIn::Request &request) {
        // A page request carrying FANYI_SESSION is a session's second page, as the cookie test
        // shows. Only the first such request triggers the change.
        if (request.endpoint == Endpoint::Page && request.cookie("FANYI_SESSION").size() > 0 &&
            !rotated->exchange(true))
            baidu.setToken(QStringLiteral("rotated0123456789abcdef0123456789"));
    });
}

// The same constant-sign script as in the test above, installed here as a setUp.
void wrongSign(BaiduStandIn &, test::TempProgramDir &dir)
{
    dir.writeFile(QStringLiteral("webtrans.js"), "function e(r) { return '123.456'; }");
}

// With retries, the token case fails once and succeeds on the second session, ten requests in all;
// with none it ends on 997 after five. A rejected sign gets exactly one more session whatever the
// retries, ten requests, and still ends on 998.
INSTANTIATE_TEST_SUITE_P(Table, BaiduPieceRetries,
                         ::testing::Values(PieceRetryCase{"stale_cookie_retried_with_a_new_session", &rotateTokenOnce,
                                                          2, std::nullopt, 0, 10},
                                           PieceRetryCase{"stale_cookie_without_retries_fails", &rotateTokenOnce, 0,
                                                          net::FailureKind::sessionRejected, 997, 5},
                                           PieceRetryCase{"rejected_sign_gets_exactly_one_more_session", &wrongSign, 2,
                                                          net::FailureKind::sessionRejected, 998, 10},
                                           PieceRetryCase{"rejected_sign_gets_it_even_without_retries", &wrongSign, 0,
                                                          net::FailureKind::sessionRejected, 998, 10},
                                           PieceRetryCase{"server_error_retried_with_a_new_session",
                                                          [](BaiduStandIn &baidu, test::TempProgramDir &) {
                                                              // Only the first translation post gets the failure
                                                              // status, so the second session succeeds.
                                                              baidu.setFault(Endpoint::Translate, Fault::NotJson, 1);
                                                          },
                                                          1, std::nullopt, 0, 10},
                                           PieceRetryCase{"other_errno_is_not_retried",
                                                          [](BaiduStandIn &baidu, test::TempProgramDir &) {
                                                              // This failure reports code 1000 and is not retried,
                                                              // so it stops at five requests despite two retries.
                                                              baidu.setFault(Endpoint::Translate, Fault::NoTransResult);
                                                          },
                                                          2, net::FailureKind::serviceError, 1000, 5},
                                           PieceRetryCase{"unreadable_reply_is_named_and_not_retried",
                                                          [](BaiduStandIn &baidu, test::TempProgramDir &) {
                                                              // A detection reply without lan ends the run as an
                                                              // unreadable reply after four requests, and no
                                                              // second session is started.
                                                              baidu.setFault(Endpoint::LangDetect, Fault::NoLan);
                                                          },
                                                          2, net::FailureKind::unreadableReply, 0, 4}),
                         [](const ::testing::TestParamInfo<PieceRetryCase> &info) {
                             // Each row's name field becomes the test name.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace norvex::engine
