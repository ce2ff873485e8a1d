#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace norvex::app {

// Every message box of the window goes through here: a modal box on the
// parent, with "确定" or the buttons its caller names. Tests install an
// interceptor that sees the box instead of a person, so no timer has to race
// the nested event loop.
struct ShownMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QStringList buttons = {QStringLiteral("确定")}; // in the order they are shown
    QString defaultButton = QStringLiteral("确定"); // Enter presses it; closing the box answers it
};

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);

// A question with "是" and "否"; "否" is the default, so Enter or closing the
// box changes nothing. True for "是".
bool askYesNo(QWidget *parent, const QString &title, const QString &text);

// A button of a box that does something and leaves the box open.
struct MessageAction {
    QString button;
    std::function<void()> run;
};

// showMessage with buttons that act beside "确定": the box stays until "确定"
// (or its closing) ends it.
void showMessageWithActions(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                            const std::vector<MessageAction> &actions);

namespace MessageBoxes {

// Called in place of opening a real box; the box counts as answered with its
// default button when the interceptor returns. Pass an empty function to open
// real boxes again.
using Interceptor = std::function<void(const ShownMessage &)>;
// The same, answering with the button whose text it returns (an unknown text
// counts as the default button).
using Chooser = std::function<QString(const ShownMessage &)>;
void setInterceptor(Interceptor interceptor);

} // namespace MessageBoxes

// Installs an interceptor for its lifetime and restores the previous one after.
class ScopedMessageInterceptor {
public:
    explicit ScopedMessageInterceptor(MessageBoxes::Interceptor interceptor);
    explicit ScopedMessageInterceptor(MessageBoxes::Chooser chooser);
    ~ScopedMessageInterceptor();
    ScopedMessageInterceptor(const ScopedMessageInterceptor &) = delete;
    ScopedMessageInterceptor &operator=(const ScopedMessageInterceptor &) = delete;

private:
    MessageBoxes::Chooser m_previous;
};

} // namespace norvex::app
