// The main window's form: every widget with its kind, place at the default
// size, text and look, and the order in which the widgets are created.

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

// The tool tip each "?" help button must carry.
const QString kHelpToolTip = QStringLiteral("<html><head/><body><p>提示说明</p></body></html>");
// The rich text of an empty paragraph, which the help buttons must have as their what's-this text.
const QString kEmptyWhatsThis = QStringLiteral("<html><head/><body><p><br/></p></body></html>");

// One expected widget: its object name, its exact class, its place in window coordinates at the
// default size, its visible text and its tool tip.
struct WidgetRow {
    const char *name;
    // Compared with metaObject()->className(), so a subclass of the named class fails.
    const char *className;
    // In the window's coordinates, not the parent's, so nesting widgets into panels does not
    // change the expected numbers.
    QRect geometry;
    QString text;
    // Defaults to empty, so a row without a tool tip also checks that the widget has none.
    QString toolTip = {};
};

// Every widget of the content widget, in creation order, with its place in
// the window at the default size. Text is the visible text of a label or
// button and the plain text of an edit box.
const std::vector<WidgetRow> &formRows()
{
    // Built once and kept; the order of the rows is the expected order of creation that
    // WidgetsAreCreatedInTheirOrder compares against.
    static const std::vector<WidgetRow> rows{
        // The fixed parts sit in panels of their own; the article boxes between them grow.
        {"topBar", "QWidget", {0, 0, 800, 114}, {}},
        {"homePageButton", "QPushButton", {590, 10, 71, 71}, {}, QStringLiteral("打开软件官网")},
        {"contactButton", "QPushButton", {690, 10, 71, 71}, {}},
        // Wider than first laid out, centred under the home-page button: the
        // brand name does not fit 61 px at a legible size in any CJK font.
        {"homePageLabel", "QLabel", {585, 88, 81, 16}, QStringLiteral("NorvexAI官网")},
        {"contactLabel", "QLabel", {700, 90, 54, 12}, QStringLiteral("联系我们")},
        {"topBarLine", "QFrame", {0, 114, 800, 4}, {}},
        {"modeBatchArea", "QWidget", {0, 118, 800, 138}, {}},
        {"modeBatchDivider", "QFrame", {383, 118, 41, 138}, {}},
        {"modeRow", "QWidget", {20, 130, 350, 31}, {}},
        {"modesHelpButton", "QPushButton", {375, 120, 21, 23}, QStringLiteral("?"), kHelpToolTip},
        {"batchAreaLabel", "QLabel", {530, 126, 131, 16}, QStringLiteral("批量伪原创选择区域")},
        {"batchHelpButton", "QPushButton", {779, 120, 21, 23}, QStringLiteral("?"), kHelpToolTip},
        {"sourceFolderLabel", "QLabel", {420, 160, 141, 16}, QStringLiteral("伪原创文章的路径")},
        {"sourceFolderEdit", "QLineEdit", {560, 160, 171, 20}, {}},
        {"browseSourceButton",
         "QPushButton",
         {740, 160, 41, 23},
         QStringLiteral("浏览"),
         QStringLiteral("您需要伪原创的文章目录")},
        {"outputFolderLabel", "QLabel", {420, 200, 131, 20}, QStringLiteral("NorvexAI文章输出路径")},
        {"outputFolderEdit", "QLineEdit", {560, 200, 171, 20}, {}},
        {"browseOutputButton",
         "QPushButton",
         {740, 200, 41, 23},
         QStringLiteral("浏览"),
         QStringLiteral("文章伪原创后的输出目录")},
        {"startBatchButton", "QPushButton", {480, 230, 101, 23}, QStringLiteral("启动批量")},
        {"stopBatchButton", "QPushButton", {620, 230, 101, 23}, QStringLiteral("停止批量")},
        {"singleArticleLine", "QFrame", {0, 256, 800, 4}, {}},
        {"inputBox", "QTextEdit", {30, 270, 251, 271}, {}},
        {"singleArticleLabel", "QLabel", {360, 270, 81, 20}, QStringLiteral("单篇文章区域")},
        {"generateButton",
         "QPushButton",
         {340, 370, 111, 61},
         QStringLiteral("生成AI版本 ->>"),
         QStringLiteral("生成左侧输入框的伪原创文章")},
        {"outputBox", "QTextBrowser", {510, 270, 251, 271}, {}},
        {"lengthCountLabel",
         "QLabel",
         {27, 550, 31, 16},
         QStringLiteral("<html><head/><body><p align=\"right\"><span style=\" "
                        "color:#ff0000;\">0</span></p></body></html>")},
        {"lengthLimitLabel", "QLabel", {60, 550, 31, 16}, QStringLiteral("/5000")},
        {"inputBoxLabel", "QLabel", {110, 550, 61, 16}, QStringLiteral("文字输入框")},
        // What the batch does now, beside the counters; empty between runs.
        {"batchStatusLabel", "QLabel", {180, 550, 335, 16}, {}},
        {"doneCountLabel", "QLabel", {519, 550, 31, 16}, {}},
        {"totalCountLabel", "QLabel", {553, 550, 41, 16}, {}},
        {"outputBoxLabel", "QLabel", {600, 550, 71, 16}, QStringLiteral("流程显示框")},
        {"copyResultButton",
         "QPushButton",
         {675, 549, 41, 18},
         QStringLiteral("复制"),
         QStringLiteral("把右侧框里的文字复制到剪贴板")},
        // How original the last single rewrite is, under the output box.
        // Right-aligned with the output box, room to its left for wide fonts.
        {"originalityLabel", "QLabel", {330, 573, 431, 18}, {}},
        {"markKeptCheckBox", "QCheckBox", {510, 594, 131, 20}, QStringLiteral("标出保留原文")},
        {"compareButton", "QPushButton", {700, 593, 61, 23}, QStringLiteral("对比")},
        {"sidePanelDivider", "QFrame", {800, 0, 16, 571}, {}},
        {"sidePanel", "QWidget", {800, 0, 280, 370}, {}},
        // The two lines across the window, continued over the side panel.
        {"sidePanelTopLine", "QFrame", {800, 114, 280, 4}, {}},
        {"sidePanelArticleLine", "QFrame", {800, 256, 280, 4}, {}},
        {"settingsHeaderLabel",
         "QLabel",
         {870, 10, 101, 20},
         QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:10pt; "
                        "font-weight:600;\">系统设置</span></p></body></html>")},
        {"sidePanelHeaderLine", "QFrame", {808, 22, 271, 20}, {}},
        {"replacementLabel", "QLabel", {874, 63, 91, 20}, QStringLiteral("文本内容替换↓")},
        {"searchTermsEdit", "QLineEdit", {820, 40, 191, 20}, {}},
        {"replacementsEdit", "QLineEdit", {820, 89, 191, 20}, {}},
        {"replacementHelpButton", "QPushButton", {1017, 63, 21, 23}, QStringLiteral("?"), kHelpToolTip},
        {"announcementBox", "QTextEdit", {820, 150, 201, 81}, {}},
        {"announcementHeaderLabel",
         "QLabel",
         {870, 127, 101, 20},
         QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:10pt; "
                        "font-weight:600;\">系统公告</span></p></body></html>")},
        {"feedbackLabel",
         "QLabel",
         {830, 270, 151, 16},
         QStringLiteral("<html><head/><body><p>期望功能和软件建议</p></body></html>")},
        {"feedbackEdit", "QLineEdit", {830, 290, 141, 20}, {}},
        {"sendFeedbackButton", "QPushButton", {980, 289, 61, 23}, QStringLiteral("发送")},
        {"clearAnnouncementButton", "QPushButton", {980, 233, 41, 20}, QStringLiteral("清空")},
        {"aboutButton",
         "QPushButton",
         {930, 330, 51, 23},
         QStringLiteral("关于"),
         QStringLiteral("版本、构建日期和设置文件的位置")},
    };
    // A reference to the static table, so callers share one copy.
    return rows;
}

// QTextBrowser is a QTextEdit, so the output box falls to toPlainText; a QCheckBox is a
// QAbstractButton; plain QWidget and QFrame rows give an empty string, matching their empty text.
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

// Each test opens a fresh window in SetUp, so no test sees the state another one left behind.
class FormTest : public WindowTest {
protected:
    void SetUp() override { openWindow(); }
    // Looked up by the object name centralwidget; null when it is absent, which the tests assert
    // before using it.
    QWidget *central() const { return m_window->findChild<QWidget *>(QStringLiteral("centralwidget")); }
};

TEST_F(FormTest, WindowBeforeStartUpTouchesIt)
{
    // The form alone: start-up later replaces the title. The window may grow
    // and be maximised; below its least size the fixed parts would be cut.
    EXPECT_EQ(m_window->objectName(), "MainWindow");
    EXPECT_EQ(m_window->windowTitle(), "MainWindow");
    // Opens at 1080x619; the least size keeps the width and lets the height shrink to 540.
    EXPECT_EQ(m_window->size(), QSize(1080, 619));
    EXPECT_EQ(m_window->minimumSize(), QSize(1080, 540));
    EXPECT_EQ(m_window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    ASSERT_NE(central(), nullptr);
    EXPECT_EQ(central()->parentWidget(), m_window.get());
    // The central widget fills the whole client area from the origin.
    EXPECT_EQ(central()->geometry(), QRect(0, 0, 1080, 619));
    // A layout must be set, so the article boxes can grow with the window.
    EXPECT_NE(central()->layout(), nullptr);
}

TEST_F(FormTest, WidgetsAreCreatedInTheirOrder)
{
    // The creation order is the tab order: top to bottom, the side panel last.
    ASSERT_NE(central(), nullptr);
    QStringList expected;
    for (const WidgetRow &row : formRows())
        expected << QString::fromLatin1(row.name);
    QStringList created;
    // Only named widgets from the table are kept, so unnamed helper widgets and inner children of
    // the boxes do not disturb the order.
    for (const QWidget *child : central()->findChildren<QWidget *>()) {
        if (expected.contains(child->objectName()))
            created << child->objectName();
    }
    // Also fails when a widget is missing, since the two lists then differ in length.
    EXPECT_EQ(created, expected);
}

TEST_F(FormTest, EveryWidgetHasItsKindPlaceAndText)
{
    for (const WidgetRow &row : formRows()) {
        SCOPED_TRACE(row.name);
        // Looked up by object name as a plain QWidget; the exact class is checked afterwards.
        const QWidget *w = widget<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        // Every listed widget must sit inside the central widget, not elsewhere in the window.
        EXPECT_TRUE(central()->isAncestorOf(w));
        // The widget's origin is mapped to the window so it can be compared with the row's window
        // coordinates.
        EXPECT_EQ(QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()), row.geometry);
        EXPECT_EQ(visibleText(w), row.text);
        EXPECT_EQ(w->toolTip(), row.toolTip);
    }
}

// Rows with empty strings check that the widget has no style sheet and no what's-this text.
TEST_F(FormTest, StyleSheetsAndWhatsThis)
{
    const struct {
        const char *name;
        QString styleSheet;
        QString whatsThis;
    } rows[] = {
        {"replacementLabel", QStringLiteral("color: rgb(0, 0, 255);"), {}},
        {"announcementBox", QStringLiteral("color: rgb(255, 0, 0);\n"), {}},
        {"replacementHelpButton", QStringLiteral("color: rgb(255, 0, 0);"), kEmptyWhatsThis},
        {"batchHelpButton", QStringLiteral("color: rgb(255, 0, 0);"), kEmptyWhatsThis},
        {"modesHelpButton", QStringLiteral("color: rgb(255, 0, 0);"), kEmptyWhatsThis},
        {"lengthCountLabel", {}, {}},
        {"generateButton", {}, {}},
    };
    // Compared exactly, so even whitespace in a style sheet must agree.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QWidget *w = widget<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->styleSheet(), row.styleSheet);
        EXPECT_EQ(w->whatsThis(), row.whatsThis);
    }
}

// Each line or divider must be a sunken QFrame of the given direction.
TEST_F(FormTest, LinesAreSunkenFrames)
{
    const struct {
        const char *name;
        QFrame::Shape shape;
    } rows[] = {
        {"topBarLine", QFrame::HLine},           {"singleArticleLine", QFrame::HLine},
        {"modeBatchDivider", QFrame::VLine},     {"sidePanelDivider", QFrame::VLine},
        {"sidePanelHeaderLine", QFrame::HLine},  {"sidePanelTopLine", QFrame::HLine},
        {"sidePanelArticleLine", QFrame::HLine},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto *frame = widget<QFrame>(row.name);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->frameShape(), row.shape);
        EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
    }
}

// The four mode radios sit in a margin-free horizontal layout, in the order of the mode table,
// with the first one checked.
TEST_F(FormTest, ModeRowHoldsTheModesLeftToRight)
{
    const auto *row = widget<QWidget>("modeRow");
    ASSERT_NE(row, nullptr);
    const auto *layout = qobject_cast<const QHBoxLayout *>(row->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "modeRowLayout");
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));

    const char *const names[] = {"modeAi1Radio", "modeAi2Radio", "modeAi3Radio", "modeAi4Radio"};
    const auto &modes = engine::modeTable();
    // The table and the names must agree in count, and so must the layout, before indexing by i is
    // safe.
    ASSERT_EQ(modes.size(), std::size(names));
    ASSERT_EQ(layout->count(), static_cast<int>(std::size(names)));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const auto *radio = widget<QRadioButton>(names[i]);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->parentWidget(), row);
        // The layout position must match the name, so that left to right follows the mode table.
        EXPECT_EQ(layout->itemAt(static_cast<int>(i))->widget(), radio);
        // The label comes from the mode table, so the form and the table cannot drift apart.
        EXPECT_EQ(radio->text(), modes[i].label);
        // Only the first mode is checked when the window opens.
        EXPECT_EQ(radio->isChecked(), i == 0);
        EXPECT_FALSE(radio->autoRepeat());
    }
}

// Clicking the third radio must uncheck the first and leave the second unchecked, so only one mode
// is ever chosen.
TEST_F(FormTest, ModeButtonsExcludeEachOther)
{
    auto *ai1 = widget<QRadioButton>("modeAi1Radio");
    auto *ai3 = widget<QRadioButton>("modeAi3Radio");
    ASSERT_TRUE(ai1 && ai3);
    QTest::mouseClick(ai3, Qt::LeftButton);
    EXPECT_TRUE(ai3->isChecked());
    EXPECT_FALSE(ai1->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("modeAi2Radio")->isChecked());
}

TEST_F(FormTest, EditBoxesAreOfTheirKind)
{
    // The output box is read-only and the input box is editable.
    EXPECT_TRUE(widget<QTextBrowser>("outputBox")->isReadOnly());
    EXPECT_FALSE(widget<QTextEdit>("inputBox")->isReadOnly());
    // The announcement panel stays editable.
    EXPECT_FALSE(widget<QTextEdit>("announcementBox")->isReadOnly());
}

} // namespace
} // namespace norvex::test
