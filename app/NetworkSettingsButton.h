#pragma once

class QPushButton;
class QWidget;

namespace norvex::app {

// A small "网络设置" button in the free space of the side panel that opens
// the network settings dialog over the window. It sits on the side panel, so
// it moves with it when the window grows.
QPushButton *addNetworkSettingsButton(QWidget &window, QWidget &sidePanel);

} // namespace norvex::app
