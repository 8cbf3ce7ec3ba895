#pragma once

#include <cstddef>

namespace kestrium {

// The largest file the app reads, whichever way it arrives (dropped, picked
// from the project folder, sent to the Word engine), and what the user is
// told about a larger one.
inline constexpr std::size_t kMaxFileBytes = 25 * 1024 * 1024;
inline constexpr const char* kFileTooLarge = "That file is larger than 25 MB.";

}  // namespace kestrium
