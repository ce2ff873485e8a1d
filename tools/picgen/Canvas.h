#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

// Drawing helpers shared by every picture, so that all of them use one palette
// and one type scale.
namespace picgen {

namespace colors {
inline const QColor ink(0x1f, 0x2a, 0x44);       // titles and body text
inline const QColor muted(0x5b, 0x64, 0x78);     // secondary text
inline const QColor brand(0x2f, 0x6b, 0xd6);     // the product's blue
inline const QColor brandDark(0x1d, 0x4a, 0xa8); // pressed/dark blue
inline const QColor brandSoft(0xe7, 0xef, 0xfc); // tinted panels
inline const QColor accent(0xe0, 0x4f, 0x45);    // warnings, the window's red
inline const QColor accentSoft(0xfd, 0xec, 0xea);
inline const QColor green(0x1f, 0xa8, 0x6a); // "ok" and chat
inline const QColor greenSoft(0xe4, 0xf6, 0xec);
inline const QColor amber(0xd9, 0x8a, 0x1c); // pauses
inline const QColor amberSoft(0xfd, 0xf3, 0xe1);
inline const QColor page(0xf5, 0xf7, 0xfb); // picture background
inline const QColor card(0xff, 0xff, 0xff);
inline const QColor line(0xdc, 0xe2, 0xec);
} // namespace colors

QString sansFamily();
QString serifFamily();
QFont sans(qreal pixelSize, int weight = QFont::Normal);
QFont serif(qreal pixelSize, int weight = QFont::Normal);

// A painter with every kind of smoothing on.
void prepare(QPainter &painter);
QImage blankImage(const QSize &size, const QColor &fill);

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                 const QColor &border = Qt::transparent);
// A card with a soft drop shadow under it.
void drawCard(QPainter &painter, const QRectF &rect, qreal radius = 10, const QColor &fill = colors::card);

// Rich text (Qt's HTML subset) laid out in `width`, drawn at `topLeft`;
// returns the height it took.
qreal drawRichText(QPainter &painter, const QPointF &topLeft, qreal width, const QString &html, qreal pixelSize,
                   const QColor &color = colors::ink, qreal lineHeightPercent = 100);

// One line of text centred in rect.
void drawCentered(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color);

// A rounded label: "Google 译英", a mode name, a file name.
void drawChip(QPainter &painter, const QRectF &rect, const QString &text, const QColor &fill, const QColor &textColor,
              qreal pixelSize = 14, int weight = QFont::Medium);

// A straight arrow with a filled head.
void drawArrow(QPainter &painter, const QPointF &from, const QPointF &to, const QColor &color, qreal width = 2.2);

// A numbered circle for step lists.
void drawStepNumber(QPainter &painter, const QPointF &centre, int number, const QColor &fill = colors::brand);

// The band across the top of a help picture: a title and one line under it.
void drawHelpHeader(QPainter &painter, qreal width, const QString &title, const QString &subtitle);

// How a button of the main window looks, for pictures that point at one.
void drawButtonMock(QPainter &painter, const QRectF &rect, const QString &text, qreal pixelSize = 13);
// A one-line field of the main window with its text.
void drawFieldMock(QPainter &painter, const QRectF &rect, const QString &text, qreal pixelSize = 13);

// The product mark: a rounded blue square with a quill stroke and an "N".
void drawMark(QPainter &painter, const QRectF &rect);

} // namespace picgen
