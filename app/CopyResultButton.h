#pragma once

class QPushButton;
class QTextEdit;

namespace norvex::app {

// The "复制" button beside the output box's label: copies the box's plain
// text to the clipboard; disabled while the box is empty.
void wireCopyResultButton(QPushButton &button, QTextEdit &outputBox);

} // namespace norvex::app
