#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include <QString>

namespace norvex {

// Base of every failure raised by the engine, storage and network layers.
// The message is meant for a person (a log line, a test, the command line);
// the window shows its own fixed texts instead.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// No connection, a broken transfer, a certificate that does not verify, a time-out.
class NetworkError : public Failure {
    using Failure::Failure;
};

// A reply that arrived whole but is not what the client expects.
class ReplyFormatError : public Failure {
    using Failure::Failure;
};

// A service's translation (or a model's rewrite) of a non-empty text came
// back empty or blank (a reply such as [[]], a stream of nothing but its
// end): nothing to make a rewrite of.
class EmptyTranslationError : public ReplyFormatError {
public:
    // source: who gave the empty text, as a user knows it ("Google 中→英",
    // "大模型接口"); may be empty.
    explicit EmptyTranslationError(const QString &message, QString source = QString())
        : ReplyFormatError(message), m_source(std::move(source))
    {}
    const QString &source() const { return m_source; }

private:
    QString m_source;
};

// A text longer than the service's splitting takes (an article over its
// mode's limit, or a translation over the next service's). About the text,
// not the service: another back-end or another try would refuse it alike, so
// it is deliberately none of the kinds that retries and fall-over act on.
class OverLengthError : public Failure {
public:
    // characters: the text's length in characters; limit: the most it may have.
    OverLengthError(int characters, int limit)
        : Failure(QStringLiteral("a text of %1 characters is over the limit of %2").arg(characters).arg(limit)),
          m_characters(characters), m_limit(limit)
    {}
    int characters() const { return m_characters; }
    int limit() const { return m_limit; }

private:
    int m_characters;
    int m_limit;
};

// The signing script is missing, does not run, or lacks its function.
class ScriptError : public Failure {
    using Failure::Failure;
};

// A file or folder that cannot be read, decoded or written.
class FileError : public Failure {
    using Failure::Failure;
};

// A file larger than its reader takes (an article far beyond any that can be
// rewritten, a settings file far beyond any real one).
class FileTooLargeError : public FileError {
    using FileError::FileError;
};

// A file holding a secret that users other than its owner may read or change.
class FileOpenToOthersError : public FileError {
    using FileError::FileError;
};

// Text that cannot be encoded or decoded in the required character set.
class EncodingError : public Failure {
    using Failure::Failure;
};

// The settings file cannot be read, parsed or written.
class SettingsError : public Failure {
    using Failure::Failure;
};

// The settings file exists and was read, but does not hold a settings map
// (empty, cut short, garbled, far too large): only the user can correct or
// delete it.
class SettingsDamagedError : public SettingsError {
    using SettingsError::SettingsError;
};

// Something stands at the settings file's place that cannot be read as a
// file (a folder, a pipe, a file without read permission).
class SettingsUnreadableError : public SettingsError {
    using SettingsError::SettingsError;
};

// The replacement list has a search term without a replacement.
class ReplacementMismatch : public Failure {
    using Failure::Failure;
};

// The work was abandoned on purpose (the program is closing).
class AbortedError : public Failure {
    using Failure::Failure;
};

} // namespace norvex
