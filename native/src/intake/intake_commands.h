#pragma once

#include <string>
#include <vector>

#include "bridge/host_state.h"
#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium {

// The file the system handed over, taken out of its slot: a FilePayload
// record or null.
Result<json> take_shared_file(Pending& pending);

// Text recognition of page images. The desktop has no recogniser, so after
// checking its input it tells the user to bring a text document instead.
Result<json> recognize_text(const std::vector<std::string>& images_b64);

}  // namespace kestrium
