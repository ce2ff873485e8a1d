// norvex-picgen: draws every picture that ships beside the program and writes
// them into a folder (the source tree's resources/ unless another is given),
// and the logo as hicolor theme icons for the system install layout (the
// source tree's packaging/icons/ unless another folder is given). Run it
// after changing a picture here, then commit the files it wrote.

#include "IcoFile.h"
#include "Pictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

void save(const QDir &folder, const QString &name, const QImage &image)
{
    const QString path = folder.filePath(name);
    QImageWriter writer(path);
    if (name.endsWith(QLatin1String(".jpg"))) {
        writer.setFormat("jpeg");
        writer.setQuality(93);
        writer.setOptimizedWrite(true);
    } else {
        writer.setFormat("png");
        writer.setQuality(0); // for PNG: the strongest compression
    }
    // JPEG has no alpha: flatten onto white first so that no edge turns black.
    QImage opaque = image;
    if (name.endsWith(QLatin1String(".jpg")) && image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(opaque))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + writer.errorString().toStdString());
    std::printf("wrote %s (%dx%d)\n", qPrintable(QDir::toNativeSeparators(path)), image.width(), image.height());
}

void saveBytes(const QDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
    std::printf("wrote %s (%lld bytes)\n", qPrintable(QDir::toNativeSeparators(file.fileName())),
                static_cast<long long>(bytes.size()));
}

// The same logo sizes as logo.ico, laid out as the hicolor icon theme wants
// them (hicolor/<n>x<n>/apps/<application id>.png).
void saveThemeIcons(const QDir &root, const QVector<QImage> &logos)
{
    for (const QImage &logo : logos) {
        const QString sizeFolder = QStringLiteral("hicolor/%1x%1/apps").arg(logo.width());
        if (!root.mkpath(sizeFolder))
            throw std::runtime_error("cannot create " + root.filePath(sizeFolder).toStdString());
        save(QDir(root.filePath(sizeFolder)), QStringLiteral("com.norvexai.norvexai.png"), logo);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    const bool optionGiven = std::any_of(arguments.begin() + 1, arguments.end(),
                                         [](const QString &argument) { return argument.startsWith(QLatin1Char('-')); });
    if (arguments.size() > 3 || optionGiven) {
        std::fprintf(stderr,
                     "usage: norvex-picgen [output-folder [icon-folder]]\n"
                     "Draws the program's pictures into output-folder (default: %s)\n"
                     "and its theme icons into icon-folder (default: %s).\n",
                     NORVEX_PICGEN_DEFAULT_OUTPUT, NORVEX_PICGEN_DEFAULT_ICONS);
        return 2;
    }
    const QString target = arguments.size() >= 2 ? arguments[1] : QString::fromUtf8(NORVEX_PICGEN_DEFAULT_OUTPUT);
    const QString iconTarget = arguments.size() == 3 ? arguments[2] : QString::fromUtf8(NORVEX_PICGEN_DEFAULT_ICONS);

    try {
        QDir folder(target);
        if (!folder.mkpath(QStringLiteral(".")))
            throw std::runtime_error("cannot create " + target.toStdString());

        save(folder, QStringLiteral("splash.jpg"), picgen::splashPicture());
        save(folder, QStringLiteral("bg.jpg"), picgen::backgroundTexture());

        QVector<QImage> logos;
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
            logos.append(picgen::logoPicture(size));
        saveBytes(folder, QStringLiteral("logo.ico"), picgen::icoFile(logos));
        saveThemeIcons(QDir(iconTarget), logos);

        save(folder, QStringLiteral("主页.png"), picgen::homeIcon());
        save(folder, QStringLiteral("微信.png"), picgen::chatIcon());
        save(folder, QStringLiteral("gzh.jpg"),
             picgen::contactCard(QStringLiteral("公众号"), QStringLiteral("扫一扫，关注 NorvexAI"),
                                 QColor(0x2f, 0x6b, 0xd6), 7301u));
        save(folder, QStringLiteral("wechat.jpg"),
             picgen::contactCard(QStringLiteral("微信客服"), QStringLiteral("扫一扫，添加客服微信"),
                                 QColor(0x1f, 0xa8, 0x6a), 9902u));
        save(folder, QStringLiteral("功能.jpg"), picgen::modesHelp());
        save(folder, QStringLiteral("批量.jpg"), picgen::batchHelp());
        save(folder, QStringLiteral("替换功能.jpg"), picgen::replacementHelp());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "norvex-picgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
