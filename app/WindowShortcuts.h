#pragma once

#include <functional>

class QWidget;

namespace norvex::app {

// What the window's keys do; each is called on the window's thread.
struct ShortcutActions {
    std::function<void()> generate;     // Ctrl+Enter: as "生成AI版本"
    std::function<void()> cancel;       // Esc: gives up the rewrite under way
    std::function<void()> openArticle;  // Ctrl+O
    std::function<void()> saveResult;   // Ctrl+S
    std::function<void()> helpForFocus; // F1: the help of the area with the focus
};

// Adds the window's keyboard shortcuts; they work wherever the focus is in
// the window and go with it.
void addWindowShortcuts(QWidget &window, const ShortcutActions &actions);

} // namespace norvex::app
