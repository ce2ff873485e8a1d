#pragma once

class QPushButton;
class QWidget;

namespace norvex::app {

// A small "网络设置" button in the free space of the side panel that opens
// the network settings dialog. It sits on the window itself, over the form,
// so the form's own widgets and their order stay as they are.
QPushButton *addNetworkSettingsButton(QWidget &window);

} // namespace norvex::app
