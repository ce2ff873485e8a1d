#include "CopyResultButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTextEdit>

namespace norvex::app {

void wireCopyResultButton(QPushButton &button, QTextEdit &outputBox)
{
    const auto follow = [&button, &outputBox] { button.setEnabled(!outputBox.document()->isEmpty()); };
    QObject::connect(&outputBox, &QTextEdit::textChanged, &button, follow);
    // Plain text: a result pasted into Word or a web form carries no markup of ours.
    QObject::connect(&button, &QPushButton::clicked, &outputBox,
                     [&outputBox] { QGuiApplication::clipboard()->setText(outputBox.toPlainText()); });
    follow();
}

} // namespace norvex::app
