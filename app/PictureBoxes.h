#pragma once

#include <QString>
#include <QStringList>

namespace norvex::app {

// Modal picture boxes: a title, the pictures in order and one "确定" button. Each call
// builds its picture paths from the program directory at that moment and
// returns once the box is closed. A picture that cannot be loaded leaves an
// empty place; the box still opens and closes.
void showPictureBox(const QString &title, const QStringList &pictureFiles);

void showContactBox();         // "联系我们": gzh.jpg, wechat.jpg; any failure is dropped silently
void showModesHelpBox();       // "写作模式说明": 功能.jpg
void showBatchHelpBox();       // "批量写作说明": 批量.jpg
void showReplacementHelpBox(); // "文本替换说明": 替换功能.jpg

} // namespace norvex::app
