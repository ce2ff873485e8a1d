#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace norvex::engine {

// Deeper nesting than this is refused. The services' replies nest a handful
// of levels; the cap keeps a hostile reply from exhausting the stack.
inline constexpr int kMaxJsonDepth = 64;

// A strict pull reader of one JSON text (RFC 8259) for the services'
// replies. It holds only its position and the depth of open containers, so
// reading a reply costs no memory beyond what the caller keeps. A text's
// characters are taken exactly as they stand, a leading U+FEFF included
// (Qt 5's JSON reader drops it). One U+FEFF before the whole document is
// ignored, as by most JSON readers. A text must be whole Unicode: half of a
// surrogate pair, escaped ("\ud800") or not, is refused. Qt's reader keeps
// it, and written as UTF-8 it would silently become '?'.
//
// Every fault raises ReplyFormatError naming `what` ("the Google reply") and
// the character offset: "<what> is not JSON: <reason> at character <n>".
class JsonReader {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    JsonReader(QStringView text, QString what, int maxDepth = kMaxJsonDepth);

    // Checks a whole text without keeping anything of it.
    static void validate(QStringView text, const QString &what, int maxDepth = kMaxJsonDepth);

    // The kind of the value at the cursor (white space before it is passed).
    Kind peek();

    // Each reads the value at the cursor, which must be of its kind.
    QString readString();
    bool readBoolean();
    void readNull();
    // The number exactly as written ("-1.5e3"), once it matches the grammar.
    QString readNumber();
    void skipValue();

    // Calls onItem for each item of the array at the cursor, with the cursor
    // on the item; an item the callback leaves unread is skipped.
    void readArray(const std::function<void(int index)> &onItem);
    // Calls onMember for each member of the object at the cursor, with the
    // cursor on its value; a value the callback leaves unread is skipped.
    // Duplicate names are all reported, in order.
    void readObject(const std::function<void(const QString &name)> &onMember);

    // Fails unless nothing but white space is left.
    void finish();

private:
    [[noreturn]] void fail(const QString &reason) const;
    [[noreturn]] void failWrongKind(const char *expected) const;
    void skipWhitespace();
    bool atEnd() const { return m_pos >= m_text.size(); }
    char16_t current() const { return m_text[m_pos].unicode(); }
    void expect(char16_t c, const char *description);
    void enterContainer();
    // Reads a string at the cursor into out, or only checks it when out is null.
    void scanString(QString *out);
    // The four hexadecimal digits after the "u" at the cursor, which is left
    // on the last of them.
    int escapedUnit();
    void scanLiteral(QStringView word);
    // After an item or member: true when another follows, false at the closing bracket.
    bool moreFollow(char16_t closing);

    QStringView m_text;
    QString m_what;
    int m_maxDepth;
    int m_depth = 0;
    qsizetype m_pos = 0;
};

} // namespace norvex::engine
