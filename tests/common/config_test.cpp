/*
 * Tests norvex::config, which reads each setting from an environment variable and falls back to
 * the build's value. The Google and Baidu addresses lose every trailing slash, while portal and
 * home addresses and the feedback host are taken whole. Numbers must be positive integers, and the
 * port must also be at most 65535, or the build value is used; the Google token key must be
 * exactly two unsigned 32-bit integers joined by a dot, or reading it throws.
 */
#include "norvex/BuildConfig.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/test/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <optional>

using norvex::test::ScopedEnv;
namespace config = norvex::config;
namespace build = norvex::build;

namespace {

QString withoutTrailingSlashes(const char *url)
{
    QString text = QString::fromUtf8(url);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

struct TextCase {
    const char *variable;
    std::function<QString()> read;
    std::optional<QByteArray> value; // nullopt: the variable is unset
    QString expected;
};

TEST(Config, TextValuesComeFromTheEnvironmentOrTheBuild)
{
    const TextCase cases[] = {
        {"NORVEX_GOOGLE_URL", &config::googleUrl, "http://127.0.0.1:8080", QStringLiteral("http://127.0.0.1:8080")},
        {"NORVEX_GOOGLE_URL", &config::googleUrl, "http://127.0.0.1:8080/", QStringLiteral("http://127.0.0.1:8080")},
        {"NORVEX_GOOGLE_URL", &config::googleUrl, "http://h//", QStringLiteral("http://h")},
        {"NORVEX_GOOGLE_URL", &config::googleUrl, std::nullopt, withoutTrailingSlashes(build::googleUrl)},
        {"NORVEX_GOOGLE_URL", &config::googleUrl, "", withoutTrailingSlashes(build::googleUrl)},
        {"NORVEX_BAIDU_URL", &config::baiduUrl, "http://127.0.0.1:9/", QStringLiteral("http://127.0.0.1:9")},
        {"NORVEX_BAIDU_URL", &config::baiduUrl, std::nullopt, withoutTrailingSlashes(build::baiduUrl)},
        // The portal and home addresses are used whole, slash and all.
        {"NORVEX_BAIDU_PORTAL_URL", &config::baiduPortalUrl, "http://p/", QStringLiteral("http://p/")},
        {"NORVEX_BAIDU_PORTAL_URL", &config::baiduPortalUrl, std::nullopt, QString::fromUtf8(build::baiduPortalUrl)},
        {"NORVEX_HOME_URL", &config::homeUrl, "http://home/", QStringLiteral("http://home/")},
        {"NORVEX_HOME_URL", &config::homeUrl, std::nullopt, QString::fromUtf8(build::homeUrl)},
        {"NORVEX_FEEDBACK_HOST", &config::feedbackHost, "127.0.0.1", QStringLiteral("127.0.0.1")},
        {"NORVEX_FEEDBACK_HOST", &config::feedbackHost, std::nullopt, QString::fromUtf8(build::feedbackHost)},
    };
    for (const TextCase &c : cases) {
        // The variable is set or unset only for one pass of the loop, so each case sees just its
        // own value.
        const ScopedEnv env = c.value ? ScopedEnv(c.variable, *c.value) : ScopedEnv::unset(c.variable);
        EXPECT_EQ(c.read(), c.expected) << c.variable << "=" << (c.value ? c.value->constData() : "(unset)");
    }
}

struct NumberCase {
    const char *variable;
    std::function<long()> read;
    const char *value; // nullptr: the variable is unset
    long expected;
};

TEST(Config, NumbersFallBackToTheBuildWhenInvalid)
{
    // The built-in fallbacks are parsed from the build's strings, so the cases hold whatever the
    // build gives.
    const long builtInConnect = QString::fromUtf8(build::connectTimeout).toLong();
    const long builtInStall = QString::fromUtf8(build::stallTimeout).toLong();
    const long builtInDeadline = QString::fromUtf8(build::requestTimeout).toLong();
    const long builtInPort = QString::fromUtf8(build::feedbackPort).toLong();
    // Widens the port to long so it fits the same case table as the timeouts.
    const auto port = [] { return static_cast<long>(config::feedbackPort()); };
    const NumberCase cases[] = {
        {"NORVEX_CONNECT_TIMEOUT", &config::connectTimeoutSeconds, "7", 7},
        {"NORVEX_CONNECT_TIMEOUT", &config::connectTimeoutSeconds, nullptr, builtInConnect},
        {"NORVEX_CONNECT_TIMEOUT", &config::connectTimeoutSeconds, "0", builtInConnect},
        {"NORVEX_CONNECT_TIMEOUT", &config::connectTimeoutSeconds, "-3", builtInConnect},
        {"NORVEX_CONNECT_TIMEOUT", &config::connectTimeoutSeconds, "soon", builtInConnect},
        {"NORVEX_STALL_TIMEOUT", &config::stallTimeoutSeconds, "1", 1},
        {"NORVEX_STALL_TIMEOUT", &config::stallTimeoutSeconds, nullptr, builtInStall},
        {"NORVEX_STALL_TIMEOUT", &config::stallTimeoutSeconds, "2.5", builtInStall},
        {"NORVEX_REQUEST_TIMEOUT", &config::requestTimeoutSeconds, "3", 3},
        {"NORVEX_REQUEST_TIMEOUT", &config::requestTimeoutSeconds, nullptr, builtInDeadline},
        {"NORVEX_REQUEST_TIMEOUT", &config::requestTimeoutSeconds, "0", builtInDeadline},
        {"NORVEX_REQUEST_TIMEOUT", &config::requestTimeoutSeconds, "never", builtInDeadline},
        {"NORVEX_FEEDBACK_PORT", port, "45678", 45678},
        {"NORVEX_FEEDBACK_PORT", port, "65535", 65535},
        {"NORVEX_FEEDBACK_PORT", port, nullptr, builtInPort},
        {"NORVEX_FEEDBACK_PORT", port, "http", builtInPort},
        {"NORVEX_FEEDBACK_PORT", port, "0", builtInPort},
        {"NORVEX_FEEDBACK_PORT", port, "65536", builtInPort},
    };
    for (const NumberCase &c : cases) {
        const ScopedEnv env = c.value ? ScopedEnv(c.variable, c.value) : ScopedEnv::unset(c.variable);
        EXPECT_EQ(c.read(), c.expected) << c.variable << "=" << (c.value ? c.value : "(unset)");
    }
}

TEST(Config, TokenKeyIsTwoUnsignedIntegers)
{
    struct Case {
        const char *value;
        quint32 part1;
        quint32 part2;
    };
    // The largest accepted part is 4294967295, the top of quint32.
    const Case good[] = {
        {"406398.2087938574", 406398, 2087938574},
        {"1.2", 1, 2},
        {"999999.4294967295", 999999, 4294967295u},
    };
    for (const Case &c : good) {
        const ScopedEnv env("NORVEX_GOOGLE_TKK", c.value);
        const config::TokenKey key = config::googleTokenKey();
        EXPECT_EQ(key.part1, c.part1) << c.value;
        EXPECT_EQ(key.part2, c.part2) << c.value;
    }

    // Rejected: a missing part, an empty part, a third part, letters, 4294967296 (one past
    // quint32), a sign and a comma as separator.
    for (const char *bad : {"406398", "406398.", ".2087938574", "1.2.3", "a.b", "1.4294967296", "-1.2", "1,2"}) {
        const ScopedEnv env("NORVEX_GOOGLE_TKK", bad);
        try {
            config::googleTokenKey();
            ADD_FAILURE() << "accepted " << bad;
        } catch (const norvex::Failure &failure) {
            // The error message must repeat the rejected value.
            EXPECT_TRUE(failure.message().contains(QString::fromUtf8(bad))) << failure.what();
        }
    }

    // The build's own key must parse.
    const ScopedEnv env = ScopedEnv::unset("NORVEX_GOOGLE_TKK");
    // With the variable unset, the build's key is read and must not throw.
    EXPECT_NO_THROW(config::googleTokenKey());
}

} // namespace
