#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.h"

namespace kestrium::account {

// HS256 JSON Web Tokens, the access tokens the client library decodes.
std::string sign_jwt(const json& claims, std::string_view secret);

// The claims of a token signed with secret whose "exp" lies after now (Unix
// seconds); nullopt for anything else, including another algorithm.
std::optional<json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now);

}  // namespace kestrium::account
