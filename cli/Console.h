#pragma once

#include <cstdio>
#include <memory>

// The terminal side of norvexai-cli, one file per platform (Console_posix.cpp,
// Console_win.cpp): standard streams that carry bytes unchanged, the article
// result apart from diagnostics, and what a terminal can show.
namespace norvex::cli::console {

// Held by main for the whole run: the standard streams carry bytes as they
// are (no newline translation, UTF-8 shown as Chinese in a Windows console,
// progress-bar control sequences understood); the destructor puts the console
// back as it was.
class Session {
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// True when the stream is a terminal that redraws a line in place.
bool isTerminal(std::FILE *stream);

// Columns of the terminal behind the stream, or 0 when unknown.
int terminalColumns(std::FILE *stream);

} // namespace norvex::cli::console
