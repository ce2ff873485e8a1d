#include "MessageBoxes.h"

#include <QPushButton>

#include <algorithm>
#include <utility>

namespace norvex::app {
namespace {

// Only the interface thread shows boxes, so a plain static is enough.
MessageBoxes::Chooser &currentChooser()
{
    static MessageBoxes::Chooser chooser;
    return chooser;
}

MessageBoxes::Chooser answeringDefault(MessageBoxes::Interceptor interceptor)
{
    if (!interceptor)
        return {};
    return [interceptor = std::move(interceptor)](const ShownMessage &message) {
        interceptor(message);
        return message.defaultButton;
    };
}

// The text of the button pressed; the default one when the box is closed otherwise.
QString ask(QWidget *parent, const ShownMessage &message)
{
    if (const MessageBoxes::Chooser &chooser = currentChooser()) {
        // A copy, so an interceptor may replace itself while it runs.
        const MessageBoxes::Chooser call = chooser;
        const QString answer = call(message);
        return message.buttons.contains(answer) ? answer : message.defaultButton;
    }
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::NoButton, parent);
    std::vector<QPushButton *> buttons;
    for (const QString &text : message.buttons) {
        // Only the default button closes the box the way Escape does; the
        // texts are our own Chinese ones, where Qt's catalogue may be missing.
        QPushButton *button =
            box.addButton(text, text == message.defaultButton ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
        buttons.push_back(button);
        if (text == message.defaultButton) {
            box.setDefaultButton(button);
            box.setEscapeButton(button);
        }
    }
    box.exec();
    const auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return pressed == buttons.end() ? message.defaultButton
                                    : message.buttons.at(static_cast<int>(pressed - buttons.begin()));
}

} // namespace

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    (void)ask(parent, ShownMessage{icon, title, text});
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    const QString yes = QStringLiteral("是");
    const QString no = QStringLiteral("否");
    return ask(parent, ShownMessage{QMessageBox::Question, title, text, {yes, no}, no}) == yes;
}

void showMessageWithActions(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                            const std::vector<MessageAction> &actions)
{
    ShownMessage message{icon, title, text};
    for (const MessageAction &action : actions)
        message.buttons.append(action.button);
    // A box ends at any press; an action's press shows it again, as if it had stayed open.
    for (;;) {
        const QString pressed = ask(parent, message);
        const auto action = std::find_if(actions.begin(), actions.end(),
                                         [&pressed](const MessageAction &each) { return each.button == pressed; });
        if (action == actions.end())
            return;
        if (action->run)
            action->run();
    }
}

namespace MessageBoxes {

void setInterceptor(Interceptor interceptor)
{
    currentChooser() = answeringDefault(std::move(interceptor));
}

} // namespace MessageBoxes

ScopedMessageInterceptor::ScopedMessageInterceptor(MessageBoxes::Interceptor interceptor)
    : m_previous(std::exchange(currentChooser(), answeringDefault(std::move(interceptor))))
{}

ScopedMessageInterceptor::ScopedMessageInterceptor(MessageBoxes::Chooser chooser)
    : m_previous(std::exchange(currentChooser(), std::move(chooser)))
{}

ScopedMessageInterceptor::~ScopedMessageInterceptor()
{
    currentChooser() = std::move(m_previous);
}

} // namespace norvex::app
