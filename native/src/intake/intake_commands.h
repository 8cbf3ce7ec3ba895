#pragma once

#include <cstddef>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "bridge/host_state.h"
#include "foundation/json.h"
#include "foundation/result.h"
#include "platform/text_recognizer.h"

namespace kestrium {

// The file the system handed over, taken out of its slot: a FilePayload
// record or null.
Result<json> take_shared_file(Pending& pending);

// The recogniser and the pages it may read at once: one per core, however
// many calls the page makes, so a long scan never starves the other work.
struct PageReading {
    PageReading(std::unique_ptr<platform::TextRecognizer> recognizer, std::size_t at_once);

    std::unique_ptr<platform::TextRecognizer> recognizer;
    std::counting_semaphore<1024> slots;
};

// One reader per core of this computer.
std::size_t pages_read_at_once();

// Text recognition of page images (JPEG or PNG, Base64): for each image its
// lines in reading order, an empty line between paragraphs. The page sends
// one page per call, so a long scan crosses the bridge in small messages and
// stops between pages when the user stops it.
Result<json> recognize_text(const std::vector<std::string>& images_b64, PageReading& reading);

}  // namespace kestrium
