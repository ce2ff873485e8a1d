// The language of norvexai-cli's own words: chosen from the locale, and
// every message, help and the summary in that language.

#include "CliOptions.h"
#include "Messages.h"
#include "ProgressDisplay.h"

#include <gtest/gtest.h>

namespace norvex::cli {
namespace {

using messages::Language;

// Switches the language for one test and back to English after it.
class ScopedLanguage {
public:
    explicit ScopedLanguage(Language language) { messages::useLanguage(language); }
    ~ScopedLanguage() { messages::useLanguage(Language::english); }
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;
};

TEST(CliMessages, LanguageFollowsTheLocale)
{
    const auto chinese = Language::chinese;
    const auto english = Language::english;
    const struct {
        const char *lcAll;
        const char *lcMessages;
        const char *lang;
        QLocale::Language system;
        bool windows;
        Language expected;
    } cases[] = {
        {"", "", "zh_CN.UTF-8", QLocale::English, false, chinese},
        {"", "", "zh_TW.UTF-8", QLocale::English, false, chinese},
        {"", "", "en_US.UTF-8", QLocale::Chinese, false, english},
        {"", "", "C.UTF-8", QLocale::English, false, english},
        // LC_ALL over LC_MESSAGES over LANG, as for any POSIX program.
        {"C.UTF-8", "", "zh_CN.UTF-8", QLocale::Chinese, false, english},
        {"zh_CN.UTF-8", "", "en_US.UTF-8", QLocale::English, false, chinese},
        {"", "zh_CN.GB18030", "en_US.UTF-8", QLocale::English, false, chinese},
        {"", "en_GB.UTF-8", "zh_CN.UTF-8", QLocale::English, false, english},
        // Nothing set: the system's locale.
        {"", "", "", QLocale::Chinese, false, chinese},
        {"", "", "", QLocale::German, false, english},
        // Windows speaks Chinese unless the locale says English.
        {"", "", "", QLocale::German, true, chinese},
        {"", "", "", QLocale::Chinese, true, chinese},
        {"", "", "", QLocale::English, true, english},
        {"", "", "en_US.UTF-8", QLocale::Chinese, true, english},
        {"", "", "zh_CN.UTF-8", QLocale::English, true, chinese},
        {"C", "", "", QLocale::English, true, english},
        {"C", "", "", QLocale::French, true, chinese},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages << " LANG=" << c.lang
                                        << " system=" << c.system << " windows=" << c.windows);
        messages::LocaleHints hints;
        hints.lcAll = c.lcAll;
        hints.lcMessages = c.lcMessages;
        hints.lang = c.lang;
        hints.systemLanguage = c.system;
        hints.windows = c.windows;
        EXPECT_EQ(messages::languageFor(hints), c.expected);
    }
}

// Every text is in the chosen language: Chinese ones hold Chinese words where
// the English ones hold none of theirs, and the English ones are what they were.
TEST(CliMessages, TextsFollowTheChosenLanguage)
{
    norvex::batch::BatchEvent end = norvex::batch::BatchEvent::makeEnd(true);
    end.writtenCount = 3;
    end.failedCount = 1;
    end.skippedCount = 1;
    const auto texts = [&end] {
        return QStringList{generalHelp(),
                           rewriteHelp(),
                           batchHelp(),
                           scoreHelp(),
                           summaryLine(end, true),
                           parseArguments({QStringLiteral("nonsense")}).error,
                           parseArguments({QStringLiteral("rewrite")}).error};
    };
    const QStringList english = texts();
    EXPECT_EQ(english.at(4), QStringLiteral("summary: 3 written, 1 failed, 1 not articles (stopped)"));
    EXPECT_EQ(english.at(5), QStringLiteral("unknown command \"nonsense\""));
    EXPECT_TRUE(english.at(0).startsWith(QStringLiteral("Usage: norvexai-cli COMMAND")));

    const ScopedLanguage chineseNow(Language::chinese);
    const QStringList chinese = texts();
    ASSERT_EQ(chinese.size(), english.size());
    for (int i = 0; i < chinese.size(); ++i) {
        SCOPED_TRACE(chinese.at(i).toStdString());
        EXPECT_NE(chinese.at(i), english.at(i));
        EXPECT_FALSE(chinese.at(i).contains(QStringLiteral("Usage")));
    }
    EXPECT_EQ(chinese.at(4), QStringLiteral("汇总：写入 3 篇，失败 1 篇，非文章 1 个（已停止）"));
    EXPECT_TRUE(chinese.at(0).startsWith(QStringLiteral("用法：norvexai-cli")));
    // The options themselves stay as they are typed.
    for (const char *flag : {"--mode", "--source", "--output", "--proxy", "--block-wait", "--retry-next-mode"})
        EXPECT_TRUE(chinese.at(2).contains(QLatin1String(flag))) << flag;
}

} // namespace
} // namespace norvex::cli
