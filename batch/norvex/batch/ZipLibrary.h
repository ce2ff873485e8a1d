/*
 * Declares the one table of libzip entry points that the rest of the program calls through,
 * instead of naming the zip_ functions directly. The name list is an X-macro: each F(name) stands
 * for the libzip function zip_name, and the struct below expands it into one typed
 * function-pointer member per entry. Callers fetch the table through zip() and call through it. A
 * libzip call not named in the list has no member, so using a new function starts with adding its
 * name here.
 */
#pragma once

#include <zip.h>

namespace norvex::batch {

// Every libzip function the program calls, reached through one table, so
// that libzip (with the compression libraries it brings) is loaded with the
// first Word document rather than at start (ZipLibrary_loaded.cpp), or
// linked in as usual (ZipLibrary_linked.cpp), as the build chooses
// (NORVEX_LOAD_ON_FIRST_USE).
#define NORVEX_ZIP_FUNCTIONS(F)                                                                                        \
    F(close)                                                                                                           \
    F(discard)                                                                                                         \
    F(error_code_zip)                                                                                                  \
    F(error_fini)                                                                                                      \
    F(error_init)                                                                                                      \
    F(error_init_with_code)                                                                                            \
    F(error_strerror)                                                                                                  \
    F(fclose)                                                                                                          \
    F(fdopen)                                                                                                          \
    F(file_add)                                                                                                        \
    F(file_strerror)                                                                                                   \
    F(fopen_index)                                                                                                     \
    F(fread)                                                                                                           \
    F(get_num_entries)                                                                                                 \
    F(name_locate)                                                                                                     \
    F(open)                                                                                                            \
    F(open_from_source)                                                                                                \
    F(source_buffer)                                                                                                   \
    F(source_buffer_create)                                                                                            \
    F(source_close)                                                                                                    \
    F(source_free)                                                                                                     \
    F(source_keep)                                                                                                     \
    F(source_open)                                                                                                     \
    F(source_read)                                                                                                     \
    F(source_stat)                                                                                                     \
    F(stat_index)                                                                                                      \
    F(strerror)

// Each member is null until the table is filled. Read members only from the reference zip()
// returns, never from a default-constructed ZipLibrary.
struct ZipLibrary {
// decltype(&zip_##name) takes the exact pointer type from zip.h. A listed name with no matching
// zip_ function fails to compile, and so does a call through a member with the wrong arguments.
#define NORVEX_ZIP_MEMBER(name) decltype(&zip_##name) name = nullptr;
    // For example, F(source_read) expands to decltype(&zip_source_read) source_read = nullptr;,
    // and a caller then writes zip().source_read(source, buffer, size). The macro is undefined
    // right after, so the name is free for other uses.
    NORVEX_ZIP_FUNCTIONS(NORVEX_ZIP_MEMBER)
#undef NORVEX_ZIP_MEMBER
};

// The table; throws FileError when libzip cannot be loaded.
const ZipLibrary &zip();

} // namespace norvex::batch
