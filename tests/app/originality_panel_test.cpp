// Under the output box after a single rewrite: the originality figures, the
// switch that marks the kept wording in the output box, and the side-by-side
// view, against the Google stand-in.

#include "WindowTestSupport.h"

#include "OriginalityPanel.h"
#include "norvex/engine/Originality.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/Renames.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace norvex::test {
namespace {

class OriginalityPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        openWindow();
        QTest::mouseClick(widget<QRadioButton>("modeAi2Radio"), Qt::LeftButton);
    }

    void generate()
    {
        click("generateButton");
        // Waits for the window to report the rewrite finished. This is an EXPECT, not an ASSERT,
        // so a rewrite that never ends is recorded as a failure while the test still goes on to
        // check whatever the window then shows.
        EXPECT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));
    }

    // The coloured pieces of an edit box, as text.
    static QStringList markedTexts(const QTextEdit &edit)
    {
        QStringList texts;
        // Marks are read in the order the box holds them, so comparing with expectedMarks also
        // checks their order.
        for (const QTextEdit::ExtraSelection &selection : edit.extraSelections()) {
            // Every extra selection must carry the kept-wording colour, so any other highlight
            // left on the box fails here.
            EXPECT_EQ(selection.format.background().color(), app::kKeptWordingColour);
            // A selection spells a line break as the paragraph separator.
            texts.append(selection.cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
        }
        return texts;
    }

    // What the kept ranges of text (against other) hold.
    static QStringList expectedMarks(const QString &text, const QString &other)
    {
        QStringList texts;
        // The expected list comes straight from the engine's keptRanges for the same pair of
        // texts. The test therefore checks that the box marks what the engine finds, not ranges
        // chosen by the test.
        for (const engine::TextRange &range : engine::keptRanges(text, other))
            texts.append(text.mid(range.start, range.length));
        return texts;
    }

    GoogleStandIn google;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
};

// The stand-in wraps the text ("ZH(EN(EN(...)))"); the replacement list
// changes some characters, so that kept and new wording alternate.
TEST_F(OriginalityPanelTest, FiguresMarksAndComparisonFollowTheRewrite)
{
    const struct {
        const char *what;
        QString input;
        QString search;
        QString replace;
        // Whether input and output share any kept wording; the five-character third input is
        // expected to keep none.
        bool anyKept;
    } cases[] = {
        {"every 的 replaced",
         QStringLiteral("我们的花园里有很多美丽的花朵，春天的时候它们一起开放，\n非常好看的样子。"),
         QStringLiteral("的"), QStringLiteral("地"), true},
        {"nothing replaced, an emoji inside", QStringLiteral("今天😀天气很好，我们一起去公园里放风筝吧。"), QString(),
         QString(), true},
        {"too short to keep anything", QStringLiteral("春天来了。"), QString(), QString(), false},
    };
    // All cases run in one window, one after another, so each case also checks that the previous
    // case's figures, marks and dialog were replaced or removed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        typeInto("searchTermsEdit", c.search);
        typeInto("replacementsEdit", c.replace);
        typeInto("inputBox", c.input);
        generate();
        const QString shown = output();
        ASSERT_TRUE(shown.startsWith(QStringLiteral("ZH("))) << shown.toStdString();

        // The label is checked against figures the engine computes from the same input and shown
        // text: originality first, then the kept share. Each is held in tenths of a percent and
        // turned into text by percentText.
        const engine::OriginalityFigures figures = engine::scoreOriginality(c.input, shown);
        auto *figureLabel = widget<QLabel>("originalityLabel");
        EXPECT_EQ(figureLabel->text(),
                  QStringLiteral("原创度 %1%　保留原文 %2%")
                      .arg(engine::percentText(figures.originalityTenths), engine::percentText(figures.keptTenths)));
        EXPECT_EQ(figures.keptTenths > 0, c.anyKept);
        // The figure fits its place and ends where the output box ends.
        EXPECT_TRUE(figureLabel->alignment() & Qt::AlignRight);
        // The text's width in the label's own font must fit inside the contents rectangle, so no
        // part of the figures is cut off.
        EXPECT_LE(figureLabel->fontMetrics().horizontalAdvance(figureLabel->text()),
                  figureLabel->contentsRect().width());

        auto *markSwitch = widget<QCheckBox>("markKeptCheckBox");
        auto *box = widget<QTextBrowser>("outputBox");
        ASSERT_TRUE(markSwitch->isEnabled());
        // Checked before the click in every case: for the first case it is the default, and for
        // later cases it follows from the switch being turned off at the end of the previous one.
        EXPECT_TRUE(box->extraSelections().isEmpty()) << "marks only when asked";
        QTest::mouseClick(markSwitch, Qt::LeftButton);
        ASSERT_TRUE(markSwitch->isChecked());
        // Marks in the output box are the kept ranges of the shown text against the input. For the
        // short case this list is empty, and so must be the box's selections.
        const QStringList marks = expectedMarks(shown, c.input);
        EXPECT_EQ(markedTexts(*box), marks);
        EXPECT_EQ(marks.isEmpty(), !c.anyKept);
        // A second click turns the switch off again, must remove every mark, and leaves the switch
        // off for the next case.
        QTest::mouseClick(markSwitch, Qt::LeftButton);
        EXPECT_TRUE(box->extraSelections().isEmpty());

        click("compareButton");
        QDialog *comparison = nullptr;
        // The dialog is looked up by object name among the window's children, polling until it
        // appears; the lambda also stores the pointer it found.
        ASSERT_TRUE(
            waitUntil([&] { return (comparison = m_window->findChild<QDialog *>("compareDialog")) != nullptr; }));
        const auto *sourceView = comparison->findChild<QTextEdit *>(QStringLiteral("sourceView"));
        const auto *rewriteView = comparison->findChild<QTextEdit *>(QStringLiteral("rewriteView"));
        ASSERT_TRUE(sourceView && rewriteView);
        EXPECT_EQ(sourceView->toPlainText(), c.input);
        EXPECT_EQ(rewriteView->toPlainText(), shown);
        // The source view marks in the other direction, with kept ranges of the input against the
        // output, while the rewrite view must match the output box's marks.
        EXPECT_EQ(markedTexts(*sourceView), expectedMarks(c.input, shown));
        EXPECT_EQ(markedTexts(*rewriteView), marks);
        comparison->close();
        // Waiting until no child of that name is left keeps the next case from finding this closed
        // dialog instead of its own.
        EXPECT_TRUE(waitUntil([&] { return m_window->findChild<QDialog *>("compareDialog") == nullptr; }));
    }
}

// The 保护词 dialog saves its terms and switches and they count from the next
// rewrite: the figures say how many occurrences came back as written, and a
// term no way through kept is named on the status line while the result stands.
TEST_F(OriginalityPanelTest, TheProtectedTermsDialogSavesAndARewriteCountsWhatItKept)
{
    // Resets the in-memory protection when the test ends, passing or failing, so the terms saved
    // here do not reach later tests in the same process.
    const auto forget = qScopeGuard([] { norvex::settings::setCurrentProtection({}); });
    auto *button = widget<QPushButton>("protectedTermsButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    // In free space beside the replacement list: it covers no widget of the form.
    const auto placeOf = [this](const QWidget *w) { return QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()); };
    for (const QWidget *other : m_window->findChildren<QWidget *>()) {
        // Skipped are the button itself, widgets that contain it, unnamed widgets, Qt's own qt_
        // children and hidden widgets. Every other named, visible widget must not overlap the
        // button.
        if (other == button || other->isAncestorOf(button) || other->objectName().isEmpty() ||
            other->objectName().startsWith(QLatin1String("qt_")) || !other->isVisible())
            continue;
        EXPECT_FALSE(placeOf(button).intersects(placeOf(other))) << other->objectName().toStdString();
    }

    // Whether the next modal was the dialog, once it was handled.
    const auto inDialog = [](std::function<void(QWidget *)> action) {
        // The flag is shared so that the handler, run later when the modal appears, and the
        // returned checker see the same value after this lambda has returned. Any other modal is
        // closed and leaves the flag false.
        auto opened = std::make_shared<bool>(false);
        whenModalAppears([opened, action = std::move(action)](QWidget *modal) {
            *opened = modal->objectName() == QStringLiteral("ProtectedTermsDialog");
            if (*opened)
                action(modal);
            else
                modal->close();
        });
        return [opened] { return *opened; };
    };
    // Set only after OK is clicked. An ASSERT failing inside the handler returns from the handler
    // alone, so the flag then stays false and the check after the click fails.
    bool saved = false;
    const auto opened = inDialog([&saved](QWidget *dialog) {
        auto *terms = dialog->findChild<QPlainTextEdit *>(QStringLiteral("protectedTermsEdit"));
        auto *numbers = dialog->findChild<QCheckBox *>(QStringLiteral("keepNumbersCheckBox"));
        auto *latin = dialog->findChild<QCheckBox *>(QStringLiteral("keepLatinCheckBox"));
        ASSERT_TRUE(terms && numbers && latin);
        EXPECT_TRUE(terms->toPlainText().isEmpty());
        EXPECT_FALSE(numbers->isChecked()) << "off by default";
        EXPECT_FALSE(latin->isChecked()) << "off by default";
        // Two terms separated by a full-width comma, followed by an empty line and a line of
        // blanks. The saved list expected below holds exactly the two terms, so both separators
        // split and the blank entries are dropped.
        terms->setPlainText(QStringLiteral("诺维科技，美的\n\n  "));
        // Only the Latin switch is turned on; the number switch is left off, as the expected
        // settings say.
        latin->click();
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        saved = true;
    });
    click("protectedTermsButton");
    ASSERT_TRUE(opened() && saved);
    engine::TermProtection expected;
    expected.terms = QStringList{QStringLiteral("诺维科技"), QStringLiteral("美的")};
    expected.urlsAndLatin = true;
    // Protection is compared as one string so that a mismatch prints the terms and both switches
    // together.
    const auto shown = [](const engine::TermProtection &p) {
        return QStringLiteral("%1 numbers:%2 latin:%3")
            .arg(p.terms.join(QLatin1Char('|')))
            .arg(p.numbersAndDates)
            .arg(p.urlsAndLatin);
    };
    // Both the saved settings and the settings in use must hold the result, so the next rewrite
    // counts with it.
    EXPECT_EQ(shown(norvex::settings::readProtectionSettings()), shown(expected));
    EXPECT_EQ(shown(norvex::settings::currentSettings().protection), shown(expected));

    // The first term appears twice and the second once, three occurrences in all, which is the
    // denominator of the 保护词 figure.
    const QString article = QStringLiteral("诺维科技和美的合作。诺维科技很好。");
    const norvex::test::Renames renames{{QStringLiteral("诺维"), QStringLiteral("诺威")}};
    norvex::test::Renames repeating = renames;
    repeating.push_back({QStringLiteral("ZX0Q"), QStringLiteral("ZX0Q ZX0Q")});
    repeating.push_back({QStringLiteral("{{0}}"), QStringLiteral("{{0}}{{0}}")});
    const struct {
        const char *what;
        norvex::test::Renames renames;
        QString output;
        QString protectedFigure;
        QString status;
    } cases[] = {
        {"all kept", renames, QStringLiteral("ZH(EN(EN(诺维科技和美的合作。诺维科技很好。)))"),
         QStringLiteral("保护词 3/3"), QString()},
        {"one term lost", repeating, QStringLiteral("ZH(EN(EN(诺威科技和美的合作。诺威科技很好。)))"),
         QStringLiteral("保护词 1/3"), QStringLiteral("保护词未保留：诺维科技")},
        {"the notice goes with the next rewrite", renames,
         QStringLiteral("ZH(EN(EN(诺维科技和美的合作。诺维科技很好。)))"), QStringLiteral("保护词 3/3"), QString()},
    };
    // The third case repeats the first after the loss, so its empty status line shows that the
    // notice does not outlast the rewrite that caused it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        google.setRenames(c.renames);
        typeInto("inputBox", article);
        generate();
        EXPECT_EQ(output(), c.output);
        auto *figureLabel = widget<QLabel>("originalityLabel");
        EXPECT_TRUE(figureLabel->text().startsWith(QStringLiteral("原创度 ")));
        // The protected figure comes last in the label, after a full-width space.
        EXPECT_TRUE(figureLabel->text().endsWith(QStringLiteral("　") + c.protectedFigure))
            << figureLabel->text().toStdString();
        EXPECT_LE(figureLabel->fontMetrics().horizontalAdvance(figureLabel->text()),
                  figureLabel->contentsRect().width());
        EXPECT_EQ(statusLine(), c.status);
        EXPECT_TRUE(boxes.messages().empty()) << "a lost term is no failure";
    }

    // Remembered: the dialog opens on what was saved; Cancel keeps it.
    const auto reopened = inDialog([](QWidget *dialog) {
        // The saved list reopens one term per line, with the blank entries gone.
        EXPECT_EQ(dialog->findChild<QPlainTextEdit *>(QStringLiteral("protectedTermsEdit"))->toPlainText(),
                  QStringLiteral("诺维科技\n美的"));
        EXPECT_TRUE(dialog->findChild<QCheckBox *>(QStringLiteral("keepLatinCheckBox"))->isChecked());
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    click("protectedTermsButton");
    EXPECT_TRUE(reopened());
    // After Cancel the saved settings are still those from the first dialog.
    EXPECT_EQ(shown(norvex::settings::readProtectionSettings()), shown(expected));
}

// An empty input box is only told: the last result, its figures, its marks
// and its comparison stay exactly as they were.
TEST_F(OriginalityPanelTest, AnEmptyInputLeavesTheLastResultAndItsFigures)
{
    typeInto("inputBox", QStringLiteral("我们的花园里有很多美丽的花朵，春天的时候它们一起开放。"));
    generate();
    QTest::mouseClick(widget<QCheckBox>("markKeptCheckBox"), Qt::LeftButton);
    const QString result = output();
    const QString figures = widget<QLabel>("originalityLabel")->text();
    const QStringList marks = markedTexts(*widget<QTextBrowser>("outputBox"));
    ASSERT_FALSE(figures.isEmpty());
    // This sentence is long enough to leave kept wording, so there are marks that could be lost.
    ASSERT_FALSE(marks.isEmpty());

    typeInto("inputBox", QString());
    click("generateButton");
    // Exactly one message box must appear, naming the empty input box.
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("文字输入框未输入文字"));
    EXPECT_EQ(output(), result);
    EXPECT_EQ(widget<QLabel>("originalityLabel")->text(), figures);
    EXPECT_TRUE(widget<QCheckBox>("markKeptCheckBox")->isChecked());
    EXPECT_EQ(markedTexts(*widget<QTextBrowser>("outputBox")), marks);
    // The comparison stays available for the old result.
    EXPECT_TRUE(widget<QPushButton>("compareButton")->isEnabled());
}

// A failed rewrite and a batch start leave nothing to score: no figure, no
// switch, no comparison, and no marks left on the box.
TEST_F(OriginalityPanelTest, NothingToScoreClearsThePanel)
{
    typeInto("inputBox", QStringLiteral("我们的花园里有很多美丽的花朵，春天的时候它们一起开放。"));
    generate();
    ASSERT_FALSE(widget<QLabel>("originalityLabel")->text().isEmpty());
    QTest::mouseClick(widget<QCheckBox>("markKeptCheckBox"), Qt::LeftButton);
    // Marks are switched on so the test can see that a failure removes them.
    ASSERT_FALSE(widget<QTextBrowser>("outputBox")->extraSelections().isEmpty());

    // A refusal (403) is not tried again: the rewrite fails at once.
    google.enqueue(GoogleStandIn::Reply::raw(403, "text/html; charset=UTF-8", "<html><body>Forbidden</body></html>"));
    typeInto("inputBox", QStringLiteral("我们的花园里有很多美丽的花朵，春天的时候它们一起开放。"));
    generate();
    // Only the first line of the output is checked; it holds the failure notice.
    EXPECT_EQ(output().section(QLatin1Char('\n'), 0, 0), QStringLiteral("AI写作失败！"));
    EXPECT_TRUE(widget<QLabel>("originalityLabel")->text().isEmpty());
    EXPECT_FALSE(widget<QCheckBox>("markKeptCheckBox")->isEnabled());
    EXPECT_FALSE(widget<QPushButton>("compareButton")->isEnabled());
    EXPECT_TRUE(widget<QTextBrowser>("outputBox")->extraSelections().isEmpty());
}

} // namespace
} // namespace norvex::test
