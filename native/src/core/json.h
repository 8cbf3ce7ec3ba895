#pragma once

#include <nlohmann/json.hpp>

namespace kestrium {

using json = nlohmann::json;
// Records whose key order is part of their contract.
using ordered_json = nlohmann::ordered_json;

}  // namespace kestrium
