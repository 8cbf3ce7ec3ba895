#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrium {

// What an installation may change about the app without rebuilding it.
struct AppSettings {
    std::string account_service_url;
};

// The value of `name` in a settings file: lines of `name = value`, blank
// lines and lines starting with '#' ignored; the last line naming it wins.
std::optional<std::string> setting_in(std::string_view text, std::string_view name);

// An address the account service may have: http or https, a host, an
// optional port and path, and nothing that could end a source in the
// content security policy or a string in the page.
bool is_service_address(std::string_view url);

// The account service's address: from the environment, else from the
// settings file, else the build's. A value that is not an address is passed
// over, with a line for the log in `warning`.
AppSettings choose_settings(const std::optional<std::string>& from_environment,
                            const std::optional<std::string>& settings_file_text, const std::string& built_in,
                            std::string& warning);

}  // namespace kestrium
