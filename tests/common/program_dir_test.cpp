// Resource lookup: beside the program first (portable folder, build tree),
// then the system layout's share/norvexai next to bin/.

#include "norvex/ProgramDir.h"
#include "norvex/test/TempProgramDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

// <root>/bin is the program folder, <root>/share/norvexai the installed resources.
class SystemLayoutTest : public ::testing::Test {
protected:
    // Creates the bin and share/norvexai folders under the temporary root and makes bin the
    // program folder; bin with an empty name gives the folder itself. Both folders start empty, so
    // each test begins with nothing to find in either place.
    SystemLayoutTest()
    {
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("share/norvexai"));
        setProgramDir(bin(QString()));
    }
    QString bin(const QString &name) const
    {
        return QDir::toNativeSeparators(root.filePath(QStringLiteral("bin/") + name));
    }
    QString shared(const QString &name) const
    {
        return QDir::toNativeSeparators(root.filePath(QStringLiteral("share/norvexai/") + name));
    }
    // Opening for writing is enough to make an empty file exist. A failed open records a fatal
    // failure naming the path, but ASSERT_TRUE only returns from put, so the calling test goes on.
    void put(const QString &path) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }

    TempProgramDir root; // restores the program folder afterwards
};

// Each case puts its files, then checks where resourcePath looks, which shows the order: beside
// the program, then share/norvexai.
TEST_F(SystemLayoutTest, ResourcePathPrefersTheProgramFolder)
{
    const struct {
        const char *what;
        bool besideProgram;
        bool installed;
        bool expectInstalled;
    } cases[] = {
        {"only beside the program", true, false, false},
        {"only in share/norvexai", false, true, true},
        {"in both", true, true, false},
        {"in neither: reported beside the program", false, false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case its own name (picture1.png, picture2.png, ...), so files put
        // by an earlier case cannot answer a later one.
        const QString name = QStringLiteral("picture%1.png").arg(++n);
        if (c.besideProgram)
            put(bin(name));
        if (c.installed)
            put(shared(name));
        // When the file is in neither place, the answer is still the path beside the program.
        EXPECT_EQ(resourcePath(name), c.expectInstalled ? shared(name) : bin(name));
    }
}

TEST_F(SystemLayoutTest, TheSigningScriptTellsTheLayout)
{
    // The order of the puts matters: the script appears in share first, then beside the program,
    // and the copy beside the program turns the answer back to false.
    EXPECT_FALSE(runsFromSystemLayout()) << "nothing installed anywhere";
    put(shared(QStringLiteral("webtrans.js")));
    EXPECT_TRUE(runsFromSystemLayout());
    put(bin(QStringLiteral("webtrans.js")));
    EXPECT_FALSE(runsFromSystemLayout()) << "a portable folder (or the build tree) beside an installed copy";
}

} // namespace
} // namespace norvex::test
