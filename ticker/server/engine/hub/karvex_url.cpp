/*
 * Splits a subscribe URL by cutting at the first "://", then at the first "/" after it, then at
 * the first ":" of the part before that slash.
 */
#include "engine/hub/karvex_url.hpp"

#include <utility>

#include <boost/lexical_cast.hpp>

namespace {

// (text before the first separator, text after it); (whole text, "") when it does not occur.
std::pair<std::string, std::string> split_at(std::string const& text, std::string const& separator) {
    const std::string::size_type at = text.find(separator);
    if (at == std::string::npos) return std::make_pair(text, std::string());
    return std::make_pair(text.substr(0, at), text.substr(at + separator.size()));
}

}  // namespace

karvex_url split_karvex_url(std::string const& url) {
    karvex_url parts;
    const std::pair<std::string, std::string> scheme_rest = split_at(url, "://");
    if (scheme_rest.second.empty()) {
        parts.path = url;
        return parts;
    }
    parts.scheme = scheme_rest.first;
    const std::pair<std::string, std::string> authority_path = split_at(scheme_rest.second, "/");
    parts.path = "/" + authority_path.second;
    const std::pair<std::string, std::string> host_port = split_at(authority_path.first, ":");
    parts.host = host_port.first;
    if (!host_port.second.empty()) parts.port = boost::lexical_cast<int>(host_port.second);
    return parts;
}
