// karvex_url: the parts of a data-hub subscribe URL (scheme, host, path with query, port) and
// the split that makes them from the URL text. Pure values and functions; any thread.
#pragma once

#include <string>

struct karvex_url {
    std::string scheme;
    std::string host;
    std::string path;  // with the query; "/" when the URL ends after its host or port
    int port = 0;      // 0 when the URL names none
};

// "scheme://host:port/path?query" -> its parts. Without "://" (or with nothing after it) the
// whole URL is the path, with an empty host and port 0. A port text that is not a decimal int
// throws boost::bad_lexical_cast.
karvex_url split_karvex_url(std::string const& url);
