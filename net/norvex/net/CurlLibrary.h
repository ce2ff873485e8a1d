#pragma once

#include <curl/curl.h>

namespace norvex::net {

// Every libcurl function the program calls, reached through one table, so
// that libcurl (and the dozen libraries it brings) is loaded with the first
// request rather than at start (CurlLibrary_loaded.cpp), or linked in as
// usual (CurlLibrary_linked.cpp), as the build chooses
// (NORVEX_LOAD_ON_FIRST_USE).
#define NORVEX_CURL_FUNCTIONS(F)                                                                                       \
    F(global_init)                                                                                                     \
    F(easy_init)                                                                                                       \
    F(easy_cleanup)                                                                                                    \
    F(easy_setopt)                                                                                                     \
    F(easy_perform)                                                                                                    \
    F(easy_getinfo)                                                                                                    \
    F(easy_strerror)                                                                                                   \
    F(slist_append)                                                                                                    \
    F(slist_free_all)

struct CurlLibrary {
#define NORVEX_CURL_MEMBER(name) decltype(&curl_##name) name = nullptr;
    NORVEX_CURL_FUNCTIONS(NORVEX_CURL_MEMBER)
#undef NORVEX_CURL_MEMBER
};

// The table; throws NetworkError when libcurl cannot be loaded.
const CurlLibrary &curl();

} // namespace norvex::net
