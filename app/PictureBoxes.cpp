#include "PictureBoxes.h"

#include "norvex/ProgramDir.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace norvex::app {
namespace {

// Room the dialog needs besides its pictures: margins, spacing, the button
// row and the window frame.
constexpr int chromeWidth = 60;
constexpr int chromeHeight = 110;
// The empty place of a picture that cannot be loaded, when no picture of the
// box gives a better size.
const QSize emptyPlaceSize(320, 240);

QString picturePath(const QString &file)
{
    // A bare name is one of the program's resource files.
    return QFileInfo(file).isAbsolute() ? file : resourcePath(file);
}

QImage loadPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read(); // a null image when missing or unreadable
}

QRect availableArea(const QWidget *parent)
{
    const QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// One factor for all pictures, so that a row keeps its proportions, and
// never above 1: small pictures are not blown up.
qreal fitFactor(const std::vector<QSize> &sizes, int spacing, const QRect &area)
{
    if (area.isEmpty() || sizes.empty())
        return 1.0;
    int totalWidth = spacing * static_cast<int>(sizes.size() - 1);
    int tallest = 0;
    for (const QSize &size : sizes) {
        totalWidth += size.width();
        tallest = std::max(tallest, size.height());
    }
    const qreal byWidth = qreal(std::max(1, area.width() - chromeWidth)) / std::max(1, totalWidth);
    const qreal byHeight = qreal(std::max(1, area.height() - chromeHeight)) / std::max(1, tallest);
    return std::min({1.0, byWidth, byHeight});
}

} // namespace

void showPictureBox(const QString &title, const QStringList &pictureFiles)
{
    QDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("pictureBox"));
    // Without a title of its own the frame would show the program's file name.
    box.setWindowTitle(title);
    box.setWindowModality(Qt::WindowModal);
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    std::vector<QImage> images;
    images.reserve(static_cast<std::size_t>(pictureFiles.size()));
    QSize placeholder;
    for (const QString &file : pictureFiles) {
        images.push_back(loadPicture(picturePath(file)));
        if (!images.back().isNull())
            placeholder = placeholder.expandedTo(images.back().size());
    }
    if (placeholder.isEmpty())
        placeholder = emptyPlaceSize;

    std::vector<QSize> sizes;
    for (const QImage &image : images)
        sizes.push_back(image.isNull() ? placeholder : image.size());

    auto *layout = new QVBoxLayout(&box);
    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    const qreal factor = fitFactor(sizes, row->spacing() < 0 ? 6 : row->spacing(), availableArea(box.parentWidget()));

    for (std::size_t i = 0; i < images.size(); ++i) {
        auto *label = new QLabel(&box);
        label->setObjectName(QStringLiteral("picture_%1").arg(i));
        label->setAlignment(Qt::AlignCenter);
        const QSize shown = (QSizeF(sizes[i]) * factor).toSize().expandedTo(QSize(1, 1));
        if (images[i].isNull()) {
            // An empty, framed place keeps the box's shape.
            label->setFrameShape(QFrame::StyledPanel);
        } else {
            const QImage fitted =
                factor < 1.0 ? images[i].scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation) : images[i];
            label->setPixmap(QPixmap::fromImage(fitted));
        }
        label->setFixedSize(shown);
        row->addWidget(label);
    }

    auto *buttons = new QDialogButtonBox(&box);
    auto *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    box.exec();
}

void showContactBox()
{
    // The contact box is a courtesy: nothing about it may disturb the window.
    try {
        showPictureBox(QStringLiteral("联系我们"), {QStringLiteral("gzh.jpg"), QStringLiteral("wechat.jpg")});
    } catch (...) {
    }
}

void showModesHelpBox()
{
    showPictureBox(QStringLiteral("写作模式说明"), {QStringLiteral("功能.jpg")});
}

void showBatchHelpBox()
{
    showPictureBox(QStringLiteral("批量写作说明"), {QStringLiteral("批量.jpg")});
}

void showReplacementHelpBox()
{
    showPictureBox(QStringLiteral("文本替换说明"), {QStringLiteral("替换功能.jpg")});
}

} // namespace norvex::app
