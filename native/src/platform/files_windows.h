#pragma once

#include <string>

namespace kestrium::platform {

// The security descriptor, in SDDL, that private files and folders get on
// Windows; empty when the user's SID cannot be read.
std::wstring owner_only_sddl();

}  // namespace kestrium::platform
