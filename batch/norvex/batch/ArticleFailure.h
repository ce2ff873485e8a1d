#pragma once

#include "norvex/Errors.h"
#include "norvex/batch/ArticleFiles.h"

#include <QString>

#include <exception>

namespace norvex::batch {

// An article's file that could not be read, or its result that could not be
// saved: the technical account as its message, and what the user is told.
class ArticleFileError : public FileError {
public:
    ArticleFileError(const QString &technical, QString inChinese)
        : FileError(technical), m_inChinese(std::move(inChinese))
    {}
    const QString &inChinese() const { return m_inChinese; }

private:
    QString m_inChinese;
};

// The message of a caught failure: the technical account the command line
// prints beside the Chinese one.
QString technicalAccount(const std::exception_ptr &failure);

// Reading an article of the given kind failed with `failure` (a file or an
// encoding error): the same failure, saying in Chinese what the user can do.
ArticleFileError unreadableArticle(const std::exception_ptr &failure, ArticleKind kind);

// Saving a result failed with `failure`.
ArticleFileError unsavedArticle(const std::exception_ptr &failure);

// What went wrong with one article, in Chinese for the window, the report
// and a Chinese command line: the engine's sentence for a service, ours for
// the article's files; empty when neither has one.
QString articleFailureInChinese(const std::exception_ptr &failure);

} // namespace norvex::batch
