/*
 * Turns a caught exception into two texts: a technical account and a Chinese message for the user.
 * unreadableArticle and unsavedArticle wrap a failure in an ArticleFileError that carries both.
 * articleFailureInChinese later unwraps that, or passes any other failure to the engine's
 * translation.
 */
#include "norvex/batch/ArticleFailure.h"

#include "norvex/engine/FailureInChinese.h"

namespace norvex::batch {
// Rethrows the stored exception to find its type: a Failure gives its own message, a standard
// exception gives its what() in the local 8-bit encoding, and anything else gives a fixed phrase.
QString technicalAccount(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Failure &known) {
        return known.message();
    } catch (const std::exception &other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

namespace {

bool isEncodingError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EncodingError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ArticleFileError unreadableArticle(const std::exception_ptr &failure, ArticleKind kind)
{
    QString inChinese;
    // A .docx failure gets one message whatever its cause; for text files an encoding error is
    // told apart from a file that could not be opened.
    if (kind == ArticleKind::docx)
        inChinese = QStringLiteral("无法读取这个 Word 文档：文件可能已损坏、加密、正被其他程序占用，或不是 .docx "
                                   "格式；请用 Word 打开后另存为 .docx 再试");
    else if (isEncodingError(failure))
        inChinese = QStringLiteral("无法读取这篇文章：文字既不是 UTF-8 也不是 GBK 编码（或不是文本文件）；"
                                   "请用记事本另存为 UTF-8 后再试");
    else
        inChinese = QStringLiteral("无法打开这篇文章：文件可能正被其他程序占用，或没有读取权限");
    return ArticleFileError(technicalAccount(failure), inChinese);
}

ArticleFileError unsavedArticle(const std::exception_ptr &failure)
{
    return ArticleFileError(technicalAccount(failure),
                            QStringLiteral("改写完成，但无法保存到输出文件夹：磁盘可能已满、没有写入权限，或同名文件"
                                           "正被其他程序占用；请处理后再次启动批量，这篇会重新写作"));
}

QString articleFailureInChinese(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ArticleFileError &fileFailure) {
        return fileFailure.inChinese();
    } catch (...) {
        return engine::failureInChinese(failure);
    }
}

} // namespace norvex::batch
