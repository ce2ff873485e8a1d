// The main window's form: every widget with its kind, place, text and look,
// and the order in which the widgets are created.

#include "WindowTestSupport.h"

#include "norvex/engine/Modes.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>

#include <optional>

namespace norvex::test {
namespace {

const QString kHelpToolTip = QStringLiteral("<html><head/><body><p>提示说明</p></body></html>");
const QString kEmptyWhatsThis = QStringLiteral("<html><head/><body><p><br/></p></body></html>");

struct WidgetRow {
    const char *name;
    const char *className;
    QRect geometry;
    QString text;
    QString toolTip = {};
};

// Every widget placed on the content widget, in creation order. Text is the
// visible text of a label or button and the plain text of an edit box.
const std::vector<WidgetRow> &formRows()
{
    static const std::vector<WidgetRow> rows{
        {"pushButton_rjzy", "QPushButton", {590, 10, 71, 71}, {}, QStringLiteral("打开软件官网")},
        {"pushButton_lxwm", "QPushButton", {690, 10, 71, 71}, {}},
        {"pushButton_djscai",
         "QPushButton",
         {340, 370, 111, 61},
         QStringLiteral("生成AI版本 ->>"),
         QStringLiteral("生成左侧输入框的伪原创文章")},
        {"line", "QFrame", {-43, 106, 1121, 20}, {}},
        // Wider than first laid out, centred under the home-page button: the
        // brand name does not fit 61 px at a legible size in any CJK font.
        {"label_3", "QLabel", {585, 88, 81, 16}, QStringLiteral("NorvexAI官网")},
        {"label_4", "QLabel", {700, 90, 54, 12}, QStringLiteral("联系我们")},
        {"line_2", "QFrame", {-10, 250, 1101, 16}, {}},
        {"line_3", "QFrame", {383, 116, 41, 141}, {}},
        {"layoutWidget", "QWidget", {20, 130, 371, 31}, {}},
        {"label_5", "QLabel", {420, 160, 141, 16}, QStringLiteral("伪原创文章的路径")},
        {"lineEdit_yclj", "QLineEdit", {560, 160, 171, 20}, {}},
        {"label_6", "QLabel", {420, 200, 131, 20}, QStringLiteral("NorvexAI文章输出路径")},
        {"lineEdit_wyclj", "QLineEdit", {560, 200, 171, 20}, {}},
        {"label_7", "QLabel", {530, 126, 131, 16}, QStringLiteral("批量伪原创选择区域")},
        {"pushButton_ljyz1",
         "QPushButton",
         {740, 160, 41, 23},
         QStringLiteral("浏览"),
         QStringLiteral("您需要伪原创的文章目录")},
        {"pushButton_ljxz2",
         "QPushButton",
         {740, 200, 41, 23},
         QStringLiteral("浏览"),
         QStringLiteral("文章伪原创后的输出目录")},
        {"pushButton_plwyc", "QPushButton", {480, 230, 101, 23}, QStringLiteral("启动批量")},
        {"textEdit_ywz", "QTextEdit", {30, 270, 251, 271}, {}},
        {"label_tishi1", "QLabel", {360, 270, 81, 20}, QStringLiteral("单篇文章区域")},
        {"label_tishi2", "QLabel", {110, 550, 61, 16}, QStringLiteral("文字输入框")},
        {"label_tishi3", "QLabel", {600, 550, 71, 16}, QStringLiteral("流程显示框")},
        {"tingzhi", "QPushButton", {620, 230, 101, 23}, QStringLiteral("停止批量")},
        {"line_4", "QFrame", {800, 0, 16, 571}, {}},
        {"label_quanju",
         "QLabel",
         {870, 10, 101, 20},
         QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:10pt; "
                        "font-weight:600;\">系统设置</span></p></body></html>")},
        {"line_5", "QFrame", {808, 22, 271, 20}, {}},
        {"label_10", "QLabel", {874, 63, 91, 20}, QStringLiteral("文本内容替换↓")},
        {"lineEdit_qj_1", "QLineEdit", {820, 40, 191, 20}, {}},
        {"lineEdit_qj_2", "QLineEdit", {820, 89, 191, 20}, {}},
        {"pushButton_qj_1yw", "QPushButton", {1017, 63, 21, 23}, QStringLiteral("?"), kHelpToolTip},
        {"textEdit_ggl", "QTextEdit", {820, 150, 201, 81}, {}},
        {"label_quanju_gg",
         "QLabel",
         {870, 127, 101, 20},
         QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:10pt; "
                        "font-weight:600;\">系统公告</span></p></body></html>")},
        {"textBrowser_wyc", "QTextBrowser", {510, 270, 251, 271}, {}},
        {"pushButton_qj_1yw_2", "QPushButton", {780, 120, 21, 23}, QStringLiteral("?"), kHelpToolTip},
        {"pushButton_qj_1yw_3", "QPushButton", {375, 120, 21, 23}, QStringLiteral("?"), kHelpToolTip},
        {"label_13",
         "QLabel",
         {27, 551, 31, 16},
         QStringLiteral("<html><head/><body><p align=\"right\"><span style=\" "
                        "color:#ff0000;\">0</span></p></body></html>")},
        {"label_14", "QLabel", {60, 550, 31, 16}, QStringLiteral("/5000")},
        {"label_15", "QLabel", {553, 550, 41, 16}, {}},
        {"label_16", "QLabel", {519, 550, 31, 16}, {}},
        {"pushButton_fs", "QPushButton", {980, 289, 61, 23}, QStringLiteral("发送")},
        {"lineEdit_jysrk", "QLineEdit", {830, 290, 141, 20}, {}},
        {"label_11",
         "QLabel",
         {830, 270, 151, 16},
         QStringLiteral("<html><head/><body><p>期望功能和软件建议</p></body></html>")},
        {"pushButton_qk", "QPushButton", {980, 233, 41, 20}, QStringLiteral("清空")},
    };
    return rows;
}

QString visibleText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->text();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->toPlainText();
    return {};
}

class FormTest : public WindowTest {
protected:
    void SetUp() override { openWindow(); }
    QWidget *central() const { return m_window->findChild<QWidget *>(QStringLiteral("centralwidget")); }
};

TEST_F(FormTest, WindowBeforeStartUpTouchesIt)
{
    // The form alone: start-up later replaces the title and fixes the size.
    EXPECT_EQ(m_window->objectName(), "MainWindow");
    EXPECT_EQ(m_window->windowTitle(), "MainWindow");
    EXPECT_EQ(m_window->size(), QSize(1080, 667));
    ASSERT_NE(central(), nullptr);
    EXPECT_EQ(central()->parentWidget(), m_window.get());
    EXPECT_EQ(central()->pos(), QPoint(0, 0));
    EXPECT_EQ(central()->layout(), nullptr);
}

TEST_F(FormTest, WidgetsAreCreatedInTheirOrder)
{
    ASSERT_NE(central(), nullptr);
    QStringList created;
    for (const QObject *child : central()->children()) {
        if (child->isWidgetType())
            created << child->objectName();
    }
    QStringList expected;
    for (const WidgetRow &row : formRows())
        expected << QString::fromLatin1(row.name);
    EXPECT_EQ(created, expected);
}

TEST_F(FormTest, EveryWidgetHasItsKindPlaceAndText)
{
    for (const WidgetRow &row : formRows()) {
        SCOPED_TRACE(row.name);
        const QWidget *w = widget<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        EXPECT_EQ(w->parentWidget(), central());
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(visibleText(w), row.text);
        EXPECT_EQ(w->toolTip(), row.toolTip);
    }
}

TEST_F(FormTest, StyleSheetsAndWhatsThis)
{
    const struct {
        const char *name;
        QString styleSheet;
        QString whatsThis;
    } rows[] = {
        {"label_10", QStringLiteral("color: rgb(0, 0, 255);"), {}},
        {"textEdit_ggl", QStringLiteral("color: rgb(255, 0, 0);\n"), {}},
        {"pushButton_qj_1yw", QStringLiteral("color: rgb(255, 0, 0);"), kEmptyWhatsThis},
        {"pushButton_qj_1yw_2", QStringLiteral("color: rgb(255, 0, 0);"), kEmptyWhatsThis},
        {"pushButton_qj_1yw_3", QStringLiteral("color: rgb(255, 0, 0);"), kEmptyWhatsThis},
        {"label_13", {}, {}},
        {"pushButton_djscai", {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QWidget *w = widget<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->styleSheet(), row.styleSheet);
        EXPECT_EQ(w->whatsThis(), row.whatsThis);
    }
}

TEST_F(FormTest, LinesAreSunkenFrames)
{
    const struct {
        const char *name;
        QFrame::Shape shape;
    } rows[] = {
        {"line", QFrame::HLine},   {"line_2", QFrame::HLine}, {"line_3", QFrame::VLine},
        {"line_4", QFrame::VLine}, {"line_5", QFrame::HLine},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto *frame = widget<QFrame>(row.name);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->frameShape(), row.shape);
        EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
    }
}

TEST_F(FormTest, ModeRowHoldsTheModesLeftToRight)
{
    const auto *row = widget<QWidget>("layoutWidget");
    ASSERT_NE(row, nullptr);
    const auto *layout = qobject_cast<const QHBoxLayout *>(row->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "horizontalLayout");
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));

    const char *const names[] = {"radioButton_ai1", "radioButton_ai2", "radioButton_ai3"};
    const auto &modes = engine::modeTable();
    ASSERT_EQ(modes.size(), std::size(names));
    ASSERT_EQ(layout->count(), static_cast<int>(std::size(names)));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const auto *radio = widget<QRadioButton>(names[i]);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->parentWidget(), row);
        EXPECT_EQ(layout->itemAt(static_cast<int>(i))->widget(), radio);
        EXPECT_EQ(radio->text(), modes[i].label);
        EXPECT_EQ(radio->isChecked(), i == 0);
        EXPECT_FALSE(radio->autoRepeat());
    }
}

TEST_F(FormTest, ModeButtonsExcludeEachOther)
{
    auto *ai1 = widget<QRadioButton>("radioButton_ai1");
    auto *ai3 = widget<QRadioButton>("radioButton_ai3");
    ASSERT_TRUE(ai1 && ai3);
    QTest::mouseClick(ai3, Qt::LeftButton);
    EXPECT_TRUE(ai3->isChecked());
    EXPECT_FALSE(ai1->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("radioButton_ai2")->isChecked());
}

TEST_F(FormTest, EditBoxesAreOfTheirKind)
{
    EXPECT_TRUE(widget<QTextBrowser>("textBrowser_wyc")->isReadOnly());
    EXPECT_FALSE(widget<QTextEdit>("textEdit_ywz")->isReadOnly());
    // The announcement panel stays editable.
    EXPECT_FALSE(widget<QTextEdit>("textEdit_ggl")->isReadOnly());
}

} // namespace
} // namespace norvex::test
