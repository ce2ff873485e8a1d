#pragma once

#include <QString>
#include <QStringList>

namespace norvex::app {

// Modal picture boxes: the pictures in order and one "OK" button. Each call
// builds its picture paths from the program directory at that moment and
// returns once the box is closed. A picture that cannot be loaded leaves an
// empty place; the box still opens and closes.
void showPictureBox(const QStringList &pictureFiles);

void showContactBox();         // contact box: gzh.jpg, wechat.jpg; any failure is dropped silently
void showModesHelpBox();       // help of the rewrite modes: 功能.jpg
void showBatchHelpBox();       // help of the batch area: 批量.jpg
void showReplacementHelpBox(); // help of the replacement list: 替换功能.jpg

} // namespace norvex::app
