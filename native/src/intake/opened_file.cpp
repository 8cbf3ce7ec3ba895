#include "intake/opened_file.h"

#include <string>
#include <system_error>

#include "foundation/base64.h"
#include "foundation/file_size_limit.h"
#include "platform/files.h"

namespace kestrium {

Result<FilePayload> payload_of_file(const std::filesystem::path& path) {
    const std::string cannot_open = "Could not open " + path.filename().string() + ".";
    // A file manager may hand over a link to the document; what is read is
    // the document it points to, under the name the user chose.
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    if (error) return fail(cannot_open);
    platform::OpenFailure failure{};
    auto file = platform::open_for_reading(target, failure);
    if (!file) return fail(cannot_open);
    const auto facts = file->facts();
    if (!facts || facts->kind != platform::FileFacts::Kind::file) return fail(cannot_open);
    if (facts->size > kMaxFileBytes) return fail(kFileTooLarge);
    std::string bytes;
    bytes.reserve(facts->size);
    const bool read = file->read([&bytes](std::string_view piece) {
        bytes.append(piece);
        return bytes.size() <= kMaxFileBytes;
    });
    if (!read) return fail(bytes.size() > kMaxFileBytes ? std::string(kFileTooLarge) : cannot_open);
    return FilePayload{path.filename().string(), base64::encode(bytes)};
}

}  // namespace kestrium
