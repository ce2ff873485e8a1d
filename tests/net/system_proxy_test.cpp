#include "norvex/net/SystemProxy.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <string>

using norvex::net::InternetSettings;
using norvex::net::proxyFromEnvironment;
using norvex::net::proxyFromInternetSettings;

namespace {

using Environment = std::map<std::string, QByteArray>;

norvex::net::EnvironmentLookup lookupIn(const Environment &environment)
{
    return [environment](const char *name) {
        const auto it = environment.find(name);
        return it == environment.end() ? QByteArray() : it->second;
    };
}

std::string shown(const std::optional<QString> &proxy)
{
    return proxy ? proxy->toStdString() : std::string("<direct>");
}

struct EnvironmentCase {
    const char *what;
    Environment environment;
    QByteArray url;
    const char *expected; // nullptr: direct
};

class ProxyFromEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(ProxyFromEnvironment, PicksTheVariableOfTheSchemeAndHonoursNoProxy)
{
    const EnvironmentCase &c = GetParam();
    const std::optional<QString> proxy = proxyFromEnvironment(c.url, lookupIn(c.environment));
    EXPECT_EQ(shown(proxy), c.expected ? std::string(c.expected) : std::string("<direct>")) << c.what;
}

const QByteArray proxyA("http://a.proxy:1");
const QByteArray proxyB("http://b.proxy:2");

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFromEnvironment,
    testing::Values(
        EnvironmentCase{"nothing set", {}, "http://example.com/", nullptr},
        EnvironmentCase{"http_proxy for http", {{"http_proxy", proxyA}}, "http://example.com/x", "http://a.proxy:1"},
        EnvironmentCase{"http_proxy is not for https", {{"http_proxy", proxyA}}, "https://example.com/", nullptr},
        EnvironmentCase{"https_proxy for https",
                        {{"https_proxy", proxyB}, {"http_proxy", proxyA}},
                        "https://example.com/",
                        "http://b.proxy:2"},
        EnvironmentCase{
            "upper case alone counts", {{"HTTPS_PROXY", proxyB}}, "https://example.com/", "http://b.proxy:2"},
        EnvironmentCase{"lower case wins",
                        {{"http_proxy", proxyA}, {"HTTP_PROXY", proxyB}},
                        "http://example.com/",
                        "http://a.proxy:1"},
        EnvironmentCase{"an empty lower case value counts as unset",
                        {{"http_proxy", "  "}, {"HTTP_PROXY", proxyB}},
                        "http://example.com/",
                        "http://b.proxy:2"},
        EnvironmentCase{"all_proxy when the scheme has none",
                        {{"all_proxy", "socks5h://c.proxy:3"}},
                        "https://example.com/",
                        "socks5h://c.proxy:3"},
        EnvironmentCase{
            "ALL_PROXY too", {{"ALL_PROXY", "socks5://c.proxy:3"}}, "http://example.com/", "socks5://c.proxy:3"},
        EnvironmentCase{"the scheme's variable before all_proxy",
                        {{"all_proxy", proxyB}, {"http_proxy", proxyA}},
                        "http://example.com/",
                        "http://a.proxy:1"},
        EnvironmentCase{
            "no scheme means http", {{"http_proxy", "a.proxy:8080"}}, "http://example.com/", "http://a.proxy:8080"},
        EnvironmentCase{"no_proxy star", {{"http_proxy", proxyA}, {"no_proxy", "*"}}, "http://example.com/", nullptr},
        EnvironmentCase{"no_proxy names the host",
                        {{"http_proxy", proxyA}, {"no_proxy", "other.org, example.com"}},
                        "http://example.com/",
                        nullptr},
        EnvironmentCase{"no_proxy covers subdomains",
                        {{"http_proxy", proxyA}, {"no_proxy", "example.com"}},
                        "http://api.example.com/",
                        nullptr},
        EnvironmentCase{"no_proxy leading dot",
                        {{"http_proxy", proxyA}, {"no_proxy", ".example.com"}},
                        "http://deep.api.example.com/",
                        nullptr},
        EnvironmentCase{"no_proxy is not a bare suffix",
                        {{"http_proxy", proxyA}, {"no_proxy", "example.com"}},
                        "http://badexample.com/",
                        "http://a.proxy:1"},
        EnvironmentCase{"no_proxy ignores case and a trailing dot",
                        {{"http_proxy", proxyA}, {"NO_PROXY", "Example.COM."}},
                        "http://EXAMPLE.com./",
                        nullptr},
        EnvironmentCase{"lower-case no_proxy wins",
                        {{"http_proxy", proxyA}, {"no_proxy", "other.org"}, {"NO_PROXY", "*"}},
                        "http://example.com/",
                        "http://a.proxy:1"},
        EnvironmentCase{"no_proxy host:port matching",
                        {{"http_proxy", proxyA}, {"no_proxy", "example.com:8080"}},
                        "http://example.com:8080/",
                        nullptr},
        EnvironmentCase{"no_proxy host:port of another port",
                        {{"http_proxy", proxyA}, {"no_proxy", "example.com:8080"}},
                        "http://example.com/",
                        "http://a.proxy:1"},
        EnvironmentCase{"no_proxy host:443 for https's default port",
                        {{"https_proxy", proxyA}, {"no_proxy", "example.com:443"}},
                        "https://example.com/",
                        nullptr},
        EnvironmentCase{"no_proxy IPv4 address",
                        {{"http_proxy", proxyA}, {"no_proxy", "10.1.2.3"}},
                        "http://10.1.2.3:81/",
                        nullptr},
        EnvironmentCase{"no_proxy IPv4 address of another host",
                        {{"http_proxy", proxyA}, {"no_proxy", "10.1.2.3"}},
                        "http://10.1.2.30/",
                        "http://a.proxy:1"},
        EnvironmentCase{"no_proxy IPv4 network",
                        {{"http_proxy", proxyA}, {"no_proxy", "192.168.0.0/16"}},
                        "http://192.168.7.9/",
                        nullptr},
        EnvironmentCase{"no_proxy IPv4 network not matching",
                        {{"http_proxy", proxyA}, {"no_proxy", "192.168.0.0/16"}},
                        "http://192.169.0.1/",
                        "http://a.proxy:1"},
        EnvironmentCase{
            "no_proxy IPv6 address", {{"http_proxy", proxyA}, {"no_proxy", "::1"}}, "http://[::1]:8080/", nullptr},
        EnvironmentCase{"no_proxy bracketed IPv6 with port",
                        {{"http_proxy", proxyA}, {"no_proxy", "[::1]:8080"}},
                        "http://[::1]:8080/",
                        nullptr},
        EnvironmentCase{"a name entry does not match an address",
                        {{"http_proxy", proxyA}, {"no_proxy", "localhost"}},
                        "http://127.0.0.1/",
                        "http://a.proxy:1"}),
    [](const testing::TestParamInfo<EnvironmentCase> &info) { return "case" + std::to_string(info.index); });

struct InternetCase {
    const char *what;
    InternetSettings settings;
    QByteArray url;
    const char *expected; // nullptr: direct
};

class ProxyFromInternetSettings : public testing::TestWithParam<InternetCase> {};

TEST_P(ProxyFromInternetSettings, ReadsServerAndOverrideAsWindowsDoes)
{
    const InternetCase &c = GetParam();
    const std::optional<QString> proxy = proxyFromInternetSettings(c.url, c.settings);
    EXPECT_EQ(shown(proxy), c.expected ? std::string(c.expected) : std::string("<direct>")) << c.what;
}

InternetSettings enabled(const char *server, const char *bypass = "")
{
    return InternetSettings{true, QString::fromLatin1(server), QString::fromLatin1(bypass)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFromInternetSettings,
    testing::Values(
        InternetCase{"disabled", InternetSettings{false, QStringLiteral("p:1"), {}}, "http://a.com/", nullptr},
        InternetCase{"enabled without a server", enabled(""), "http://a.com/", nullptr},
        InternetCase{"one server for every scheme", enabled("127.0.0.1:7890"), "https://a.com/",
                     "http://127.0.0.1:7890"},
        InternetCase{"one server, plain http", enabled("proxy.corp:3128"), "http://a.com/", "http://proxy.corp:3128"},
        InternetCase{"per scheme: http", enabled("http=h.p:1;https=s.p:2;socks=k.p:3"), "http://a.com/",
                     "http://h.p:1"},
        InternetCase{"per scheme: https", enabled("http=h.p:1;https=s.p:2;socks=k.p:3"), "https://a.com/",
                     "http://s.p:2"},
        InternetCase{"per scheme: socks when the scheme has none", enabled("http=h.p:1;socks=k.p:3"), "https://a.com/",
                     "socks4a://k.p:3"},
        InternetCase{"per scheme: nothing for the scheme goes direct", enabled("http=h.p:1;ftp=f.p:21"),
                     "https://a.com/", nullptr},
        InternetCase{"per scheme with a scheme in the address", enabled("https=https://s.p:2"), "https://a.com/",
                     "https://s.p:2"},
        InternetCase{"<local> exempts a name without a dot", enabled("p:1", "<local>"), "http://intranet/", nullptr},
        InternetCase{"<local> does not exempt a dotted name", enabled("p:1", "<local>"), "http://a.com/", "http://p:1"},
        InternetCase{"wildcard domain", enabled("p:1", "<local>;*.corp"), "http://wiki.corp/", nullptr},
        InternetCase{"wildcard address", enabled("p:1", "10.*;192.168.*"), "http://10.0.0.8/", nullptr},
        InternetCase{"wildcard of another address", enabled("p:1", "10.*"), "http://110.0.0.8/", "http://p:1"},
        InternetCase{"exact host, any case", enabled("p:1", "Google.COM"), "https://google.com/", nullptr},
        InternetCase{"host with port", enabled("p:1", "a.com:8080"), "http://a.com:8080/", nullptr},
        InternetCase{"spaces around entries", enabled("p:1", " a.com ; b.com "), "http://b.com/", nullptr}),
    [](const testing::TestParamInfo<InternetCase> &info) { return "case" + std::to_string(info.index); });

TEST(ShownProxyAddress, NamesSchemeHostAndPortWithoutCredentials)
{
    EXPECT_EQ(norvex::net::shownProxyAddress(QStringLiteral("http://joe:s3cret@127.0.0.1:8080")),
              QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(norvex::net::shownProxyAddress(QStringLiteral("socks5h://joe:s3cret@proxy.example:1080/")),
              QStringLiteral("socks5h://proxy.example:1080"));
    EXPECT_EQ(norvex::net::shownProxyAddress(QStringLiteral("proxy.example:3128")),
              QStringLiteral("http://proxy.example:3128"));
    EXPECT_EQ(norvex::net::shownProxyAddress(QStringLiteral("http://[::1]:3128")), QStringLiteral("http://[::1]:3128"));
}

TEST(ProxyForRoute, NoneManualAndSystem)
{
    using norvex::net::ProxyChoice;
    const QByteArray url("http://example.com/");
    EXPECT_EQ(shown(norvex::net::proxyForRoute(ProxyChoice::parse(QStringLiteral("none")), url)), "<direct>");
    EXPECT_EQ(shown(norvex::net::proxyForRoute(ProxyChoice::parse(QStringLiteral("socks5h://10.0.0.1:1080")), url)),
              "socks5h://10.0.0.1:1080");
}

} // namespace
