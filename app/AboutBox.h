#pragma once

#include <QString>

class QWidget;

namespace norvex::app {

// The "关于" box's text: the program's name, version and build date, and
// where its settings files are kept.
QString aboutText();
void showAboutBox(QWidget *parent);

} // namespace norvex::app
