#pragma once

#include <QString>

#include <functional>

class QTextEdit;
class QWidget;

namespace norvex::app {

// Opening an article into the input box (Ctrl+O, a dropped file) and saving
// a single rewrite's result (Ctrl+S). Files are read and written by the
// batch's own functions, so the encodings, the size caps and the atomic
// write are the same as a batch's.

// Puts the article at `path` into the input box in place of its text, as one
// step Ctrl+Z takes back. A name that is no .txt/.docx, or a file that cannot
// be read, is told in a box and leaves the box as it was. True when opened.
bool openArticleInto(QTextEdit &input, const QString &path, QWidget &window);

// Ctrl+O: asks for an article and opens it into the input box.
void chooseAndOpenArticle(QTextEdit &input, QWidget &window);

// Ctrl+S: asks for a name and saves `result` there, as .docx when the name
// ends so and as .txt otherwise; an empty `result` is told in a box.
void chooseAndSaveResult(const QString &result, QWidget &window);

namespace ArticleFileDialogs {

enum class Purpose { open, save };
// Picks a path for the purpose (empty: cancelled). Tests put their own in
// place of the file dialogs; an empty function brings the dialogs back.
using Chooser = std::function<QString(Purpose)>;
void setChooser(Chooser chooser);

} // namespace ArticleFileDialogs

} // namespace norvex::app
