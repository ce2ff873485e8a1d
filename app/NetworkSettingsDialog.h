#pragma once

#include "norvex/net/ConnectionProbe.h"
#include "norvex/net/NetworkSettings.h"

#include <QDialog>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace norvex {
class BackgroundTask;
}

namespace norvex::app {

// "网络设置": how each service is reached (system proxy, none, or a proxy of
// the user's own with its user and password), the retry rule and the batch's
// wait for a blocked service, and "测试连接", which tries both services over
// the routes as filled in. OK saves the settings to their file and applies
// them to every later request; Cancel changes nothing.
class NetworkSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetworkSettingsDialog(const net::NetworkSettings &settings, QWidget *parent = nullptr);
    ~NetworkSettingsDialog() override;
    Q_DISABLE_COPY_MOVE(NetworkSettingsDialog)

    // The settings as the fields now say, or nullopt (after a box naming the
    // field) when a proxy address cannot be read.
    std::optional<net::NetworkSettings> enteredSettings();

    void accept() override;
    void reject() override;

private:
    // The widgets of one service's route.
    struct RouteFields {
        net::Service service;
        QComboBox *route = nullptr;
        QLineEdit *address = nullptr;
        QLineEdit *user = nullptr;
        QLineEdit *password = nullptr;
        QLabel *probe = nullptr; // what "测试连接" found
    };

    QWidget *makeRouteGroup(RouteFields &fields, const char *objectPrefix);
    void showRoute(RouteFields &fields, const net::ProxyChoice &choice);
    // The route as filled in; throws norvex::Failure naming the fault (never the password).
    net::ProxyChoice enteredRoute(const RouteFields &fields) const;
    void updateRouteFields(RouteFields &fields);
    void testConnection();
    void showProbeResults(const std::vector<std::pair<net::Service, net::ProbeResult>> &results);

    RouteFields m_google;
    RouteFields m_baidu;
    QSpinBox *m_retries = nullptr;
    QSpinBox *m_maxWait = nullptr;
    QSpinBox *m_blockWait = nullptr;
    QPushButton *m_testButton = nullptr;
    std::unique_ptr<BackgroundTask> m_probe;
};

// "测试连接"'s line for one service: "Google 翻译：可以连接（0.2 秒）".
QString probeLine(net::Service service, const net::ProbeResult &result);

// Opens the dialog on the current settings; on OK they are saved and applied.
void editNetworkSettings(QWidget *parent);

} // namespace norvex::app
