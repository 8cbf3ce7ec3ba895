#pragma once

#include <nlohmann/json.hpp>

namespace kestrium {

// Objects keep their keys in insertion order: records that cross the bridge
// list their keys in a fixed order, and the page may rely on it.
using json = nlohmann::ordered_json;

}  // namespace kestrium
