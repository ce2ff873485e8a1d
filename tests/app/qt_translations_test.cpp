// Qt's own texts in Chinese: the catalogue is found in the first folder that
// has it, and the dialogs the window opens then speak Chinese.

#include "QtTranslations.h"
#include "WindowTestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <optional>

namespace norvex::test {
namespace {

// The catalogue both fixtures need. QtTranslationsTest copies it from Qt's translations folder
// into withCatalogue. ChineseDialogsTest loads it straight from that folder.
const QString kCatalogue = QStringLiteral("qtbase_zh_CN.qm");

// Installs a translator for the scope only, so other tests keep Qt's English.
class ScopedTranslator {
public:
    // Keeps only a reference, so the QTranslator must outlive this object. The translator is
    // installed on construction and removed on destruction.
    explicit ScopedTranslator(QTranslator &translator) : m_translator(translator)
    {
        QCoreApplication::installTranslator(&m_translator);
    }
    ~ScopedTranslator() { QCoreApplication::removeTranslator(&m_translator); }
    ScopedTranslator(const ScopedTranslator &) = delete;
    ScopedTranslator &operator=(const ScopedTranslator &) = delete;

private:
    QTranslator &m_translator;
};

class QtTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When Qt's folder lacks the catalogue the whole fixture is skipped. Otherwise
        // withCatalogue gets a copy and empty stays bare, giving the two kinds of folder the cases
        // mix.
        const QString source = QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QLatin1Char('/') + kCatalogue;
        if (!QFile::exists(source))
            GTEST_SKIP() << source.toStdString() << " is missing (Debian: qttranslations5-l10n)";
        ASSERT_TRUE(QFile::copy(source, withCatalogue.filePath(kCatalogue)));
    }

    QTemporaryDir empty;
    QTemporaryDir withCatalogue;
};

TEST_F(QtTranslationsTest, TheFirstFolderHoldingTheCatalogueServes)
{
    // Each case lists folders in search order. An empty string and a nonexistent path count as
    // folders without the catalogue, and loads is the expected return of loadQtChinese.
    const struct {
        const char *what;
        QStringList folders;
        bool loads;
    } cases[] = {
        {"no folder", {}, false},
        {"only folders without it", {empty.path(), QString(), QStringLiteral("/nonexistent")}, false},
        {"found after a folder without it", {empty.path(), withCatalogue.path()}, true},
        {"found first", {withCatalogue.path(), empty.path()}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTranslator translator;
        EXPECT_EQ(app::loadQtChinese(translator, c.folders), c.loads);
        // The return value and the translator must agree: a reported load leaves it non-empty, and
        // a failed one leaves it empty.
        EXPECT_EQ(translator.isEmpty(), !c.loads);
    }
}

TEST_F(QtTranslationsTest, ProgramLooksInQtsFolderThenItsOwnResources)
{
    // dir.path() is the folder the second entry must name. Comparing through QDir makes
    // differences in how the path is spelt not count.
    TempProgramDir dir;
    const QStringList folders = app::qtTranslationFolders();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0], QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    EXPECT_EQ(QDir(folders[1]), QDir(dir.path()));
}

// The window's own dialogs with the catalogue installed, as main() does.
class ChineseDialogsTest : public WindowTest {
protected:
    void SetUp() override
    {
        const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(folder + QLatin1Char('/') + kCatalogue))
            GTEST_SKIP() << "no " << kCatalogue.toStdString() << " in " << folder.toStdString()
                         << " (Debian: qttranslations5-l10n)";
        // Loaded and installed before openWindow, so the window is built with the catalogue in
        // place. m_installed is declared after m_translator, so it is destroyed first and removes
        // the translator before the translator goes.
        ASSERT_TRUE(app::loadQtChinese(m_translator, {folder}));
        m_installed.emplace(m_translator);
        openWindow();
    }

    QTranslator m_translator;
    std::optional<ScopedTranslator> m_installed;
};

QString withoutMnemonic(QString text)
{
    // Strips mnemonic markers, either a bracketed accelerator such as "(&C)" or a bare ampersand;
    // "&Choose" becomes "Choose".
    return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
}

TEST_F(ChineseDialogsTest, MessageBoxButtonSaysOkInChinese)
{
    // Built as showMessage builds every box of the window.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("文字"), QMessageBox::Ok,
                    m_window.get());
    ASSERT_NE(box.button(QMessageBox::Ok), nullptr);
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Ok)->text()), QStringLiteral("确定"));
}

TEST_F(ChineseDialogsTest, FolderPickerSpeaksChinese)
{
    QString title;
    QStringList buttonTexts;
    // The picker is modal, so it is inspected in this handler and then rejected, letting the click
    // below return. Any other modal is closed instead, so it cannot hold the test.
    whenModalAppears([&](QWidget *modal) {
        if (auto *picker = qobject_cast<QFileDialog *>(modal)) {
            title = picker->windowTitle();
            if (const auto *buttons = picker->findChild<QDialogButtonBox *>()) {
                for (const QAbstractButton *button : buttons->buttons())
                    buttonTexts << withoutMnemonic(button->text());
            }
            picker->reject();
        } else {
            modal->close();
        }
    });
    click("browseSourceButton");
    // The window names the folder; Qt's buttons come from its Chinese catalogue
    // (in English: "Choose" and "Cancel").
    EXPECT_EQ(title, QStringLiteral("选择源文件夹"));
    // Sorted so the check does not depend on the order the button box lays its buttons out in.
    buttonTexts.sort();
    EXPECT_EQ(buttonTexts, (QStringList{QStringLiteral("取消"), QStringLiteral("选择")}));
}

} // namespace
} // namespace norvex::test
