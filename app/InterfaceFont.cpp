#include "InterfaceFont.h"

namespace norvex::app {
namespace {

// The form was laid out for 12-pixel Chinese; 11 px leaves room for the
// wider Latin letters of these families and of a fallback font, and every
// text of the form stays whole with each of them (FontFitTest measures it).
constexpr int kPixelSize = 11;

} // namespace

QStringList interfaceFontFamilies()
{
#if defined(Q_OS_WIN)
    // On every Chinese Windows: YaHei since Vista, SimSun and SimHei before.
    // Then the free families a Windows without them may have, and that Wine
    // takes from the Linux system it runs on: without them its own
    // substitutes draw the form's Latin letters too wide for their places.
    return {
        QStringLiteral("Microsoft YaHei"),   QStringLiteral("SimSun"),           QStringLiteral("SimHei"),
        QStringLiteral("DengXian"),          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
        QStringLiteral("Source Han Sans CN")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("PingFang SC"), QStringLiteral("Hiragino Sans GB"), QStringLiteral("Heiti SC"),
            QStringLiteral("STHeiti")};
#else
    // Debian and Ubuntu (fonts-noto-cjk, fonts-wqy-*), Fedora, Arch, Android's fallback.
    return {QStringLiteral("Noto Sans CJK SC"),   QStringLiteral("Source Han Sans SC"),
            QStringLiteral("Source Han Sans CN"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("WenQuanYi Zen Hei"),  QStringLiteral("Droid Sans Fallback"),
            QStringLiteral("AR PL UMing CN")};
#endif
}

QFont interfaceFont(const QString &family)
{
    QFont font(family);
    font.setPixelSize(kPixelSize);
    return font;
}

QFont chooseInterfaceFont(const QStringList &installedFamilies, const QFont &applicationDefault)
{
    for (const QString &family : interfaceFontFamilies()) {
        if (installedFamilies.contains(family, Qt::CaseInsensitive))
            return interfaceFont(family);
    }
    QFont fallback = applicationDefault;
    fallback.setPixelSize(kPixelSize);
    return fallback;
}

} // namespace norvex::app
