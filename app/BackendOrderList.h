#pragma once

#include "norvex/engine/EngineSettings.h"

#include <QWidget>

class QListWidget;
class QPushButton;

namespace norvex::app {

// The back-ends of one hop family as a list a person orders: each with a
// checkbox (used or not) and 上移/下移 for the order in which they are
// tried. The stored order comes first, checked; the family's other
// back-ends follow, unchecked.
class BackendOrderList : public QWidget {
    Q_OBJECT
public:
    // Child objects are named objectPrefix + "OrderList", "MoveUpButton", "MoveDownButton".
    BackendOrderList(engine::HopFamily family, const QVector<engine::Backend> &order, const char *objectPrefix,
                     QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(BackendOrderList)

    // The checked back-ends from the top down; empty when none is checked.
    QVector<engine::Backend> checkedOrder() const;

private:
    void move(int by);
    void updateButtons();

    QListWidget *m_list = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
};

} // namespace norvex::app
