/*
 * Binds the main window's keys to the ShortcutActions callbacks; each shortcut is a child of the
 * window and goes with it.
 */
#include "WindowShortcuts.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace norvex::app {
namespace {

void addShortcut(QWidget &window, const QKeySequence &keys, const std::function<void()> &action)
{
    auto *shortcut = new QShortcut(keys, &window);
    // WindowShortcut fires wherever the focus is inside this window, child widgets included.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, action);
}

} // namespace

void addWindowShortcuts(QWidget &window, const ShortcutActions &actions)
{
    // Enter on the main keyboard and on the number pad.
    addShortcut(window, QKeySequence(QStringLiteral("Ctrl+Return"), QKeySequence::PortableText), actions.generate);
    addShortcut(window, QKeySequence(QStringLiteral("Ctrl+Enter"), QKeySequence::PortableText), actions.generate);
    addShortcut(window, QKeySequence(Qt::Key_Escape), actions.cancel);
    // Open, Save and HelpContents are the platform's standard keys, such as Ctrl+O, Ctrl+S and F1
    // on Windows.
    addShortcut(window, QKeySequence::Open, actions.openArticle);
    addShortcut(window, QKeySequence::Save, actions.saveResult);
    addShortcut(window, QKeySequence::HelpContents, actions.helpForFocus);
}

} // namespace norvex::app
