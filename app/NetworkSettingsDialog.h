#pragma once

#include "norvex/engine/ConnectionTest.h"
#include "norvex/net/NetworkSettings.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace norvex {
class BackgroundTask;
}

namespace norvex::app {

// "网络设置": how the services are reached (system proxy, none, or a proxy
// of the user's own with its user and password), one route for both by
// default and one each when "为 Google 和百度分别设置" is ticked; the retry
// rule and the batch's wait for a blocked service, each field explained in
// a grey line; and "测试连接", which translates a short piece through each
// service's back-ends over the routes as filled in, as a rewrite would. OK
// saves the settings to their file and applies them to every later request;
// Cancel changes nothing.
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
    // The widgets of one route.
    struct RouteFields {
        net::Service service;
        QGroupBox *group = nullptr;
        QComboBox *route = nullptr;
        QLineEdit *address = nullptr;
        QLineEdit *user = nullptr;
        QLineEdit *password = nullptr;
        QLabel *probe = nullptr; // what "测试连接" found for the service
        std::unique_ptr<BackgroundTask> test{};
        QTimer *deadline = nullptr; // ends a test that a person would wait for too long
        bool timedOut = false;
    };

    QGroupBox *makeRouteGroup(RouteFields &fields, const char *objectPrefix);
    void showRoute(RouteFields &fields, const net::ProxyChoice &choice);
    // The route as filled in; throws norvex::Failure naming the fault (never the password).
    net::ProxyChoice enteredRoute(const RouteFields &fields) const;
    void updateRouteFields(RouteFields &fields);
    void showSeparateRoutes(bool separate);
    bool separateRoutes() const;
    void testConnection();
    void finishTest(RouteFields &fields, const QString &line);
    void abortTests();

    RouteFields m_google; // the route of both services unless they have one each
    RouteFields m_baidu;
    QCheckBox *m_separate = nullptr;
    QSpinBox *m_retries = nullptr;
    QSpinBox *m_maxWait = nullptr;
    QSpinBox *m_blockWait = nullptr;
    QPushButton *m_testButton = nullptr;
};

// "测试连接"'s line for one service, as the dialog shows it: "Google 翻译：可以
// 连接（0.2 秒）", the back-end that served when the first did not, or the
// failure; advice to open 网络设置 is left out (the user is in it).
QString probeLine(net::Service service, const engine::ConnectionTestResult &result);

// A failure's sentence as said inside 网络设置: advice to go there becomes
// advice about the fields above.
QString withinNetworkSettings(QString sentence);

// Opens the dialog on the current settings; on OK they are saved and applied.
void editNetworkSettings(QWidget *parent);

} // namespace norvex::app
