#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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

    // The stop flag of each reading by its request id. A stop that arrives
    // before its reading (the two cross on the bridge) is kept for it, the
    // newest few hundred only.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> stops;
    std::deque<std::string> early_stops;
};

// One reader per core of this computer.
std::size_t pages_read_at_once();

// Text recognition of page images (JPEG or PNG, Base64): for each image its
// lines in reading order, an empty line between paragraphs. The page sends
// one page per call, so a long scan crosses the bridge in small messages.
// Every image's header is checked (format by content, decoded size within
// the page budget) before any is decoded. request_id names the reading for
// recognize_cancel; a cancelled one fails with "stopped".
Result<json> recognize_text(const std::vector<std::string>& images_b64, const std::string& request_id,
                            PageReading& reading);

// Stops the reading with that request id (waiting for a slot or being read),
// so a page the user gave up on frees its core and its memory at once.
Result<json> recognize_cancel(const std::string& request_id, PageReading& reading);

}  // namespace kestrium
