#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

// Every picture that ships beside the program, drawn from scratch.
namespace picgen {

QImage splashPicture();       // splash.jpg, 520 x 300
QImage backgroundTexture();   // bg.jpg, a tileable light texture
QImage logoPicture(int size); // one size of logo.ico
QImage homeIcon();            // 主页.png, transparent, 128 x 128
QImage chatIcon();            // 微信.png, transparent, 128 x 128

// gzh.jpg and wechat.jpg: a card with a code-like pattern (it encodes
// nothing) and a caption. `seed` varies the pattern between the two cards.
QImage contactCard(const QString &caption, const QString &hint, const QColor &tint, quint32 seed);

QImage modesHelp();       // 功能.jpg
QImage batchHelp();       // 批量.jpg
QImage replacementHelp(); // 替换功能.jpg

} // namespace picgen
