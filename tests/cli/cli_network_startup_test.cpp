// norvexai-cli's start: what it says when the network settings file or
// NORVEX_PROXY cannot be read (the layering itself: tests/settings).

#include "CliOptions.h"
#include "NetworkStartup.h"

#include "norvex/settings/CurrentSettings.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <cstdio>

namespace norvex::cli {
namespace {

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
    NetworkStartup() { norvex::settings::setCurrentNetworkSettings(net::NetworkSettings{}); }
    ~NetworkStartup() override { norvex::settings::setCurrentNetworkSettings(net::NetworkSettings{}); }

    test::TempProgramDir dir;
    ScopedEnv noProxy = ScopedEnv::unset("NORVEX_PROXY");
};

TEST_F(NetworkStartup, ADamagedFileWarnsAndTheDefaultsServe)
{
    dir.writeFile(QStringLiteral("Network.ini"), "google_proxy http://alice:s3cret@10.0.0.1:8080\n");
    ASSERT_EQ(settings::networkSettingsFilePath(), dir.filePath(QStringLiteral("Network.ini")));
    const ErrorStream err;
    NetworkOverrides overrides;
    overrides.retries = 0;
    ASSERT_TRUE(applyNetworkSettings(overrides, err.get()));
    EXPECT_TRUE(err.text().contains(settings::networkSettingsFilePath())) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains(QStringLiteral("s3cret"))) << err.text().toStdString();
    net::NetworkSettings expected;
    expected.retry.retries = 0;
    EXPECT_EQ(norvex::settings::currentSettings().network, expected);
}

TEST_F(NetworkStartup, AnUnreadableEnvironmentProxyStopsTheStartWithoutItsPassword)
{
    const ScopedEnv proxy("NORVEX_PROXY", "ftp://alice:s3cret@127.0.0.1:21");
    const ErrorStream err;
    EXPECT_FALSE(applyNetworkSettings(NetworkOverrides{}, err.get()));
    EXPECT_TRUE(err.text().contains(QStringLiteral("NORVEX_PROXY"))) << err.text().toStdString();
    EXPECT_FALSE(err.text().contains(QStringLiteral("s3cret"))) << err.text().toStdString();
    EXPECT_EQ(norvex::settings::currentSettings().network, net::NetworkSettings{});
}

// The terms saved in the window's dialog serve a run that names none; the
// options' terms replace them and the switches add to them; a damaged file
// is named and no stored term serves.
TEST_F(NetworkStartup, StoredProtectedTermsServeUnlessTheOptionsReplaceThem)
{
    engine::TermProtection stored;
    stored.terms = QStringList{QStringLiteral("诺维科技"), QStringLiteral("1,299元")};
    stored.numbersAndDates = true;
    settings::saveProtectionSettings(stored);
    const auto reset = qScopeGuard([] { settings::setCurrentProtection({}); });

    const ErrorStream err;
    applyProtection(ProtectionOptions{}, err.get());
    EXPECT_EQ(settings::currentSettings().protection, stored);

    ProtectionOptions options;
    options.terms = QStringList{QStringLiteral("美的")};
    options.keepLatin = true;
    applyProtection(options, err.get());
    engine::TermProtection expected = stored;
    expected.terms = QStringList{QStringLiteral("美的")};
    expected.urlsAndLatin = true;
    EXPECT_EQ(settings::currentSettings().protection, expected);
    EXPECT_TRUE(err.text().isEmpty()) << err.text().toStdString();

    dir.writeFile(QStringLiteral("Protection.ini"), "terms=诺维科技\nnumbers_and_dates=maybe\n");
    applyProtection(ProtectionOptions{}, err.get());
    EXPECT_EQ(settings::currentSettings().protection, engine::TermProtection{});
    EXPECT_TRUE(err.text().contains(settings::protectionSettingsFilePath())) << err.text().toStdString();
}

} // namespace
} // namespace norvex::cli
