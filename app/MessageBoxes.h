#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace norvex::app {

// Every message box of the window goes through here: a modal box on the
// parent with one "确定" button. Tests install an interceptor that sees the box
// instead of a person, so no timer has to race the nested event loop.
struct ShownMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);

namespace MessageBoxes {

// Called in place of opening a real box; the box counts as answered with OK
// when the interceptor returns. Pass an empty function to open real boxes again.
using Interceptor = std::function<void(const ShownMessage &)>;
void setInterceptor(Interceptor interceptor);

} // namespace MessageBoxes

// Installs an interceptor for its lifetime and restores the previous one after.
class ScopedMessageInterceptor {
public:
    explicit ScopedMessageInterceptor(MessageBoxes::Interceptor interceptor);
    ~ScopedMessageInterceptor();
    ScopedMessageInterceptor(const ScopedMessageInterceptor &) = delete;
    ScopedMessageInterceptor &operator=(const ScopedMessageInterceptor &) = delete;

private:
    MessageBoxes::Interceptor m_previous;
};

} // namespace norvex::app
