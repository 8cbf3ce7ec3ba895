/*
 * Settles which account service address the app uses, working only on text its caller has already
 * fetched from the environment and the settings file. choose_settings pulls the file's value out
 * with setting_in, tests each candidate with is_service_address and takes the first that passes.
 * Only when neither passes does it return the built-in address, which is not tested.
 */
#include "app/app_settings.h"

#include <algorithm>
#include <cctype>

namespace kestrium {
namespace {

std::string_view trimmed(std::string_view text) {
    // The cast is needed because std::isspace is undefined for a negative char, which a UTF-8 byte
    // can be. The carriage return counts as space, so files with CRLF line ends read the same.
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Brackets and colons let in an IPv6 host and a port, as in [::1]:8080. There is no '@', so an
// address with a user name is refused.
bool is_host_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
}

bool is_path_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> setting_in(std::string_view text, std::string_view name) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Steps past this line before the checks, so each continue below still moves on. A last
        // line without a newline leaves text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        // Splits at the first '=', so "a = b=c" gives the value "b=c".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != name) continue;
        found = std::string(trimmed(line.substr(equals + 1)));
    }
    return found;
}

bool is_service_address(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (authority.empty() || authority.front() == ':' || authority.front() == '.') return false;
    return std::all_of(authority.begin(), authority.end(), is_host_character) &&
           std::all_of(path.begin(), path.end(), is_path_character);
}

AppSettings choose_settings(const std::optional<std::string>& from_environment,
                            const std::optional<std::string>& settings_file_text, const std::string& built_in,
                            std::string& warning) {
    std::optional<std::string> from_file;
    if (settings_file_text) from_file = setting_in(*settings_file_text, "account_service_url");
    for (const auto& [given, source] : {std::pair{from_environment, "KESTRIUM_ACCOUNT_SERVICE_URL"},
                                        std::pair{from_file, "account_service_url in the settings file"}}) {
        // An empty value counts as not given and adds no warning.
        if (!given || given->empty()) continue;
        if (is_service_address(*given)) return {*given};
        warning += std::string(source) + " is not an http or https address; it is passed over.\n";
    }
    return {built_in};
}

}  // namespace kestrium
