// norvexai-cli's start: the network settings file, then NORVEX_PROXY, then
// the flags, and what it says when one of them cannot be read.

#include "CliOptions.h"
#include "NetworkStartup.h"

#include "norvex/net/NetworkSettings.h"
#include "norvex/storage/NetworkSettingsFile.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace norvex::cli {
namespace {

using net::ProxyChoice;
using test::ScopedEnv;

// What the start wrote to its error stream.
class ErrorStream {
public:
    ErrorStream() : m_file(std::tmpfile()) {}
    ~ErrorStream() { std::fclose(m_file); }
    ErrorStream(const ErrorStream &) = delete;
    ErrorStream &operator=(const ErrorStream &) = delete;
    std::FILE *get() const { return m_file; }
    QString text() const
    {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            bytes.append(buffer, static_cast<int>(n));
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE *m_file;
};

class NetworkStartup : public ::testing::Test {
protected:
    NetworkStartup() { net::setCurrentNetworkSettings(net::NetworkSettings{}); }
    ~NetworkStartup() override { net::setCurrentNetworkSettings(net::NetworkSettings{}); }

    test::TempProgramDir dir;
    ScopedEnv noProxy = ScopedEnv::unset("NORVEX_PROXY");
};

TEST_F(NetworkStartup, FileThenEnvironmentThenFlags)
{
    net::NetworkSettings stored;
    stored.googleProxy = ProxyChoice::parse(QStringLiteral("http://10.0.0.1:8080"));
    stored.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    stored.retry.retries = 5;
    stored.blockWait = std::chrono::seconds(60);
    storage::saveNetworkSettings(stored);

    const struct {
        const char *name;
        const char *environment; // NORVEX_PROXY, or nullptr
        QStringList flags;
        QString google;
        QString baidu;
        int retries;
    } cases[] = {
        {"the file alone", nullptr, {}, "http://10.0.0.1:8080", "none", 5},
        {"the environment over the file",
         "socks5://127.0.0.1:1080",
         {},
         "socks5://127.0.0.1:1080",
         "socks5://127.0.0.1:1080",
         5},
        {"flags over both",
         "socks5://127.0.0.1:1080",
         {QStringLiteral("--baidu-proxy=system"), QStringLiteral("--retries=1")},
         "socks5://127.0.0.1:1080",
         "system",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnv> proxy;
        if (c.environment != nullptr)
            proxy.emplace("NORVEX_PROXY", c.environment);
        const ParseResult parsed =
            parseArguments(QStringList{QStringLiteral("rewrite"), QStringLiteral("--mode=AI1")} + c.flags);
        ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
        const ErrorStream err;
        ASSERT_TRUE(applyNetworkSettings(parsed.options->network, err.get()));
        EXPECT_TRUE(err.text().isEmpty()) << err.text().toStdString();
        const net::NetworkSettings current = net::currentNetworkSettings();
        EXPECT_EQ(current.googleProxy.text(), c.google);
        EXPECT_EQ(current.baiduProxy.text(), c.baidu);
        EXPECT_EQ(current.retry.retries, c.retries);
        EXPECT_EQ(current.blockWait, std::chrono::seconds(60));
    }
}

TEST_F(NetworkStartup, ADamagedFileWarnsAndTheDefaultsServe)
{
    dir.writeFile(QStringLiteral("Network.ini"), "google_proxy http://alice:s3cret@10.0.0.1:8080\n");
    ASSERT_EQ(storage::networkSettingsFilePath(), dir.filePath(QStringLiteral("Network.ini")));
    const ErrorStream err;
    NetworkOverrides overrides;
    overrides.retries = 0;
    ASSERT_TRUE(applyNetworkSettings(overrides, err.get()));
    EXPECT_TRUE(err.text().contains(storage::networkSettingsFilePath())) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains(QStringLiteral("s3cret"))) << err.text().toStdString();
    net::NetworkSettings expected;
    expected.retry.retries = 0;
    EXPECT_EQ(net::currentNetworkSettings(), expected);
}

TEST_F(NetworkStartup, AnUnreadableEnvironmentProxyStopsTheStartWithoutItsPassword)
{
    const ScopedEnv proxy("NORVEX_PROXY", "ftp://alice:s3cret@127.0.0.1:21");
    const ErrorStream err;
    EXPECT_FALSE(applyNetworkSettings(NetworkOverrides{}, err.get()));
    EXPECT_TRUE(err.text().contains(QStringLiteral("NORVEX_PROXY"))) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains(QStringLiteral("s3cret"))) << err.text().toStdString();
    EXPECT_EQ(net::currentNetworkSettings(), net::NetworkSettings{});
}

} // namespace
} // namespace norvex::cli
