#include "MessageBoxes.h"

#include <QPushButton>

#include <utility>

namespace norvex::app {
namespace {

// Only the interface thread shows boxes, so a plain static is enough.
MessageBoxes::Interceptor &currentInterceptor()
{
    static MessageBoxes::Interceptor interceptor;
    return interceptor;
}

} // namespace

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (const MessageBoxes::Interceptor &interceptor = currentInterceptor()) {
        // A copy, so an interceptor may replace itself while it runs.
        const MessageBoxes::Interceptor call = interceptor;
        call(ShownMessage{icon, title, text});
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Chinese even where Qt's own Chinese catalogue is not installed.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

namespace MessageBoxes {

void setInterceptor(Interceptor interceptor)
{
    currentInterceptor() = std::move(interceptor);
}

} // namespace MessageBoxes

ScopedMessageInterceptor::ScopedMessageInterceptor(MessageBoxes::Interceptor interceptor)
    : m_previous(std::exchange(currentInterceptor(), std::move(interceptor)))
{}

ScopedMessageInterceptor::~ScopedMessageInterceptor()
{
    currentInterceptor() = std::move(m_previous);
}

} // namespace norvex::app
