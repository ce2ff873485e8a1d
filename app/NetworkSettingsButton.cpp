#include "NetworkSettingsButton.h"

#include "NetworkSettingsDialog.h"

#include <QPushButton>

namespace norvex::app {

QPushButton *addNetworkSettingsButton(QWidget &window, QWidget &sidePanel)
{
    auto *button = new QPushButton(QStringLiteral("网络设置"), &sidePanel);
    button->setObjectName(QStringLiteral("networkSettingsButton"));
    button->setToolTip(QStringLiteral("代理、重试和被封锁时的等待；测试能否连接翻译服务"));
    // Below the feedback row, where the side panel has room to spare.
    button->setGeometry(30, 330, 91, 23);
    QObject::connect(button, &QPushButton::clicked, &window, [&window] { editNetworkSettings(&window); });
    return button;
}

} // namespace norvex::app
