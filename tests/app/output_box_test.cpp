// The output box's list of finished names: built one name at a time through
// OutputBox (and its own layout), it must look and behave exactly like the
// box given the whole list at once with setText, as the window did before.

#include "OutputBox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace norvex::test {
namespace {

// The finished names newest first, one per line: what the box used to be set to.
QString listText(const QStringList &oldestFirst)
{
    QString text;
    for (auto name = oldestFirst.crbegin(); name != oldestFirst.crend(); ++name)
        text += *name + QLatin1Char('\n');
    return text;
}

QStringList numberedNames(int count, const QString &pattern)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << pattern.arg(i);
    return names;
}

// Two boxes as the form makes them, side by side: one shown the old way, the
// other fed through OutputBox.
class OutputBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QTextBrowser *box : {&reference, &subject}) {
            // The interface font of the program where it is installed.
            if (QFontDatabase().families().contains(QStringLiteral("Noto Sans CJK SC")))
                box->setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 8));
            box->setGeometry(0, 0, 251, 271);
            box->show();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&subject));
        output = std::make_unique<app::OutputBox>(subject);
    }

    // The reference box is set the way the window used to set it.
    void showReference(const QString &text) { reference.setText(text); }

    QImage shot(QTextBrowser &box)
    {
        QApplication::processEvents();
        return box.grab().toImage();
    }

    // Same text, same scroll ranges and the same pixels at the top, in the
    // middle and at the end of the list, plain and with everything selected.
    void expectSameView(const char *what)
    {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        EXPECT_EQ(subject.toPlainText(), reference.toPlainText());
        EXPECT_EQ(subject.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum());
        EXPECT_EQ(subject.verticalScrollBar()->value(), reference.verticalScrollBar()->value());
        EXPECT_EQ(subject.horizontalScrollBar()->maximum(), reference.horizontalScrollBar()->maximum());
        EXPECT_EQ(subject.document()->size(), reference.document()->size());
        EXPECT_TRUE(shot(subject) == shot(reference)) << "differs as first shown";

        const int maximum = reference.verticalScrollBar()->maximum();
        for (const int value : {maximum / 3, maximum / 2 + 7, maximum}) {
            reference.verticalScrollBar()->setValue(value);
            subject.verticalScrollBar()->setValue(value);
            EXPECT_TRUE(shot(subject) == shot(reference)) << "differs scrolled to " << value;
            // Where a click lands: the same character under the same point.
            for (const QPoint point : {QPoint(5, 3), QPoint(60, 40), QPoint(200, 131), QPoint(120, 260)})
                EXPECT_EQ(subject.cursorForPosition(point).position(), reference.cursorForPosition(point).position())
                    << "at " << point.x() << "," << point.y() << " scrolled to " << value;
        }
        reference.selectAll();
        subject.selectAll();
        EXPECT_TRUE(shot(subject) == shot(reference)) << "differs with everything selected";
        EXPECT_EQ(subject.textCursor().selectedText(), reference.textCursor().selectedText());
        reference.moveCursor(QTextCursor::Start);
        subject.moveCursor(QTextCursor::Start);
    }

    QTextBrowser reference;
    QTextBrowser subject;
    std::unique_ptr<app::OutputBox> output;
    const QObject *const run = &reference; // any address tells runs apart
};

TEST_F(OutputBoxTest, NamesAddedOneByOneLookLikeTheWholeListSetAtOnce)
{
    const struct {
        const char *what;
        QStringList names;
    } cases[] = {
        {"a few, no scroll bar", numberedNames(3, QStringLiteral("第%1篇文章.txt"))},
        {"enough for a scroll bar", numberedNames(60, QStringLiteral("第%1篇文章.txt"))},
        {"names wider than the box wrap",
         numberedNames(25, QStringLiteral("一个很长很长很长很长很长很长很长很长很长的文件名字第%1篇.docx"))},
        {"one word too long for a line",
         numberedNames(12, QStringLiteral("averyveryveryveryveryveryveryveryverylongfilename%1.txt"))},
        {"blanks, Latin and right-to-left text",
         QStringList{QStringLiteral("a b  c.txt"), QStringLiteral("مرحبا.txt"), QStringLiteral("Ünïcödé 文件.docx"),
                     QStringLiteral("\U0001F600.txt"), QStringLiteral(" leading blank.txt")}},
    };
    for (const auto &c : cases) {
        output->clear();
        output->forgetRun(run);
        for (const QString &name : c.names)
            output->addFinishedName(run, name);
        showReference(listText(c.names));
        expectSameView(c.what);
    }
}

TEST_F(OutputBoxTest, NamesAddedWhileTheBoxIsShownAndRepaintedStayRight)
{
    // Painted after every name, as in a run: nothing drawn before may stay
    // behind when names go in above it.
    QStringList names;
    for (int i = 1; i <= 45; ++i) {
        names << QStringLiteral("第%1篇.txt").arg(i);
        output->addFinishedName(run, names.last());
        QApplication::processEvents();
        if (i % 15 == 0) {
            showReference(listText(names));
            expectSameView("repainted along the way");
        }
    }
}

TEST_F(OutputBoxTest, TheListComesBackWholeAfterOtherText)
{
    QStringList names = numberedNames(40, QStringLiteral("文章%1.txt"));
    for (const QString &name : names)
        output->addFinishedName(run, name);

    // A notice replaces the list; the next name shows the whole list again.
    output->setText(QStringLiteral("坏文章.txt啊哦,失败了..."));
    EXPECT_EQ(subject.toPlainText(), QStringLiteral("坏文章.txt啊哦,失败了..."));
    names << QStringLiteral("文章41.txt");
    output->addFinishedName(run, names.last());
    showReference(listText(names));
    expectSameView("after a notice");

    // Text written straight into the box is replaced by the list as well.
    subject.setPlainText(QStringLiteral("写进去的字"));
    names << QStringLiteral("文章42.txt");
    output->addFinishedName(run, names.last());
    showReference(listText(names));
    expectSameView("after a direct write");

    // Several notices in a row, then names again, many times over.
    for (int round = 0; round < 5; ++round) {
        output->setText(QStringLiteral("x.txt   长度超过限制"));
        output->setText(QStringLiteral("y.txt啊哦,失败了..."));
        names << QStringLiteral("又一篇%1.txt").arg(round);
        output->addFinishedName(run, names.last());
    }
    showReference(listText(names));
    expectSameView("after notices and names taking turns");
}

TEST_F(OutputBoxTest, EachRunShowsItsOwnList)
{
    const QObject *const stopped = &reference;
    const QObject *const newer = &subject;
    output->addFinishedName(stopped, QStringLiteral("旧1.txt"));
    output->addFinishedName(stopped, QStringLiteral("旧2.txt"));
    output->addFinishedName(newer, QStringLiteral("新1.txt"));
    EXPECT_EQ(subject.toPlainText(), QStringLiteral("新1.txt\n"));
    output->addFinishedName(stopped, QStringLiteral("旧3.txt"));
    EXPECT_EQ(subject.toPlainText(), QStringLiteral("旧3.txt\n旧2.txt\n旧1.txt\n"));
    output->addFinishedName(newer, QStringLiteral("新2.txt"));
    EXPECT_EQ(subject.toPlainText(), QStringLiteral("新2.txt\n新1.txt\n"));

    // A run that is over starts afresh if its address comes back.
    output->forgetRun(stopped);
    output->addFinishedName(stopped, QStringLiteral("另一次.txt"));
    EXPECT_EQ(subject.toPlainText(), QStringLiteral("另一次.txt\n"));
}

TEST_F(OutputBoxTest, EachNameScrollsAndDropsTheSelectionAsSetTextDid)
{
    QStringList names = numberedNames(80, QStringLiteral("第%1篇.txt"));
    for (const QString &name : names)
        output->addFinishedName(run, name);
    showReference(listText(names));
    QApplication::processEvents();
    for (QTextBrowser *box : {&reference, &subject}) {
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum() - 3);
        box->selectAll();
    }
    names << QStringLiteral("最新.txt");
    output->addFinishedName(run, names.last());
    showReference(listText(names));
    QApplication::processEvents();
    EXPECT_LT(subject.verticalScrollBar()->value(), 10); // the newest name is in view
    EXPECT_EQ(subject.verticalScrollBar()->value(), reference.verticalScrollBar()->value());
    EXPECT_FALSE(subject.textCursor().hasSelection());
    EXPECT_EQ(subject.textCursor().position(), reference.textCursor().position());
    EXPECT_TRUE(shot(subject) == shot(reference));
}

TEST_F(OutputBoxTest, OrdinaryTextStillChoosesBetweenPlainAndRich)
{
    output->addFinishedName(run, QStringLiteral("a.txt"));
    output->setText(QStringLiteral("<b>粗体</b>"));
    showReference(QStringLiteral("<b>粗体</b>"));
    EXPECT_EQ(subject.toPlainText(), QStringLiteral("粗体"));
    EXPECT_TRUE(shot(subject) == shot(reference));
    output->clear();
    EXPECT_EQ(subject.toPlainText(), QString());
}

} // namespace
} // namespace norvex::test
