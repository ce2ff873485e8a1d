/*
 * A list widget of one hop family's back-ends, each with a checkbox, plus two buttons that move
 * the current row. The constructor lays out the stored order first, then the family's remaining
 * back-ends. Each item holds its back-end as an int under Qt::UserRole, and checkedOrder reads
 * these back from the top down. Moving a row changes the current row, and currentRowChanged then
 * re-enables the buttons to match.
 */
#include "BackendOrderList.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvex::app {
namespace {

// What each back-end is, for a person who does not know the short names.
QString backendLabel(engine::Backend backend, engine::HopFamily family)
{
    // Only web is worded differently for each family; gtx, api and llm each have a single label.
    const bool google = family == engine::HopFamily::google;
    switch (backend) {
    case engine::Backend::web:
        return google ? QStringLiteral("web：Google 翻译网页接口") : QStringLiteral("web：百度翻译网页接口");
    case engine::Backend::gtx:
        return QStringLiteral("gtx：Google 免令牌接口");
    case engine::Backend::api:
        return QStringLiteral("api：百度翻译开放平台（需填写下面的 APP ID 和密钥）");
    case engine::Backend::llm:
        return QStringLiteral("llm：大模型（需填写下面的接口地址和模型）");
    }
    // Reached only for a value outside the listed cases, which then shows its short name.
    return engine::backendName(backend);
}

QVector<engine::Backend> familyBackends(engine::HopFamily family)
{
    // Each family offers three back-ends: Google offers web, gtx and llm; Baidu offers web, api
    // and llm.
    if (family == engine::HopFamily::google)
        return {engine::Backend::web, engine::Backend::gtx, engine::Backend::llm};
    return {engine::Backend::web, engine::Backend::api, engine::Backend::llm};
}

} // namespace

BackendOrderList::BackendOrderList(engine::HopFamily family, const QVector<engine::Backend> &order,
                                   const char *objectPrefix, QWidget *parent)
    : QWidget(parent)
{
    const QString prefix = QLatin1String(objectPrefix);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(prefix + QStringLiteral("OrderList"));
    m_list->setToolTip(QStringLiteral("勾选要用的引擎；从上往下依次尝试，前一个失败时换下一个"));
    // Example: a stored Baidu order of {llm, web} gives the rows llm, web, api.
    QVector<engine::Backend> all = order;
    for (const engine::Backend backend : familyBackends(family)) {
        if (!all.contains(backend))
            all.append(backend);
    }
    for (const engine::Backend backend : all) {
        auto *item = new QListWidgetItem(backendLabel(backend, family), m_list);
        item->setData(Qt::UserRole, static_cast<int>(backend));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // An item is checked exactly when the stored order names it; an appended back-end starts
        // unchecked.
        item->setCheckState(order.contains(backend) ? Qt::Checked : Qt::Unchecked);
    }
    // Three rows, no scrolling.
    m_list->setFixedHeight(m_list->sizeHintForRow(0) * m_list->count() + 2 * m_list->frameWidth() + 2);
    // The height set just above is one row's height times the row count, plus both frame edges and
    // two pixels. Rows of 20 with a frame of 1 give 20*3+2+2 = 64.
    row->addWidget(m_list, 1);

    auto *buttons = new QVBoxLayout;
    m_up = new QPushButton(QStringLiteral("上移"), this);
    m_up->setObjectName(prefix + QStringLiteral("MoveUpButton"));
    m_down = new QPushButton(QStringLiteral("下移"), this);
    m_down->setObjectName(prefix + QStringLiteral("MoveDownButton"));
    for (QPushButton *button : {m_up, m_down}) {
        // With autoDefault off, a focused move button does not become the dialog's default, so
        // Enter does not move a row.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);
    connect(m_up, &QPushButton::clicked, this, [this] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { move(1); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    // Making the first row current before updateButtons leaves 上移 disabled and 下移 enabled when
    // there are several rows.
    m_list->setCurrentRow(0);
    updateButtons();
}

QVector<engine::Backend> BackendOrderList::checkedOrder() const
{
    QVector<engine::Backend> order;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        if (item->checkState() == Qt::Checked)
            order.append(static_cast<engine::Backend>(item->data(Qt::UserRole).toInt()));
    }
    return order;
}

void BackendOrderList::move(int by)
{
    const int row = m_list->currentRow();
    const int to = row + by;
    // Nothing happens when no row is current or when the move would go past either end.
    if (row < 0 || to < 0 || to >= m_list->count())
        return;
    QListWidgetItem *item = m_list->takeItem(row);
    // The taken item keeps its check state and data. setCurrentRow then emits currentRowChanged,
    // which refreshes the buttons.
    m_list->insertItem(to, item);
    m_list->setCurrentRow(to);
}

void BackendOrderList::updateButtons()
{
    const int row = m_list->currentRow();
    m_up->setEnabled(row > 0);
    // 下移 is disabled on the last row and when no row is current.
    m_down->setEnabled(row >= 0 && row + 1 < m_list->count());
}

} // namespace norvex::app
