#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "foundation/json.h"
#include "foundation/result.h"

namespace kestrium::docx {

// Unpacked, the main document part may not pass this bound: a package of at
// most 25 MiB could otherwise inflate to gigabytes.
inline constexpr std::size_t kMaxDocumentPartBytes = 512 * 1024 * 1024;
inline constexpr std::size_t kMaxCommentsPartBytes = 64 * 1024 * 1024;

// Reads a .docx package: its paragraphs (tracked changes accepted) with ids
// and styles, the paragraphs whose text the tracked changes alter, the
// comments with the paragraph each is anchored in, and the authors. The
// result's keys are in a fixed order: paragraphs, paragraph_count, changed,
// comments, authors.
Result<json> read_docx(std::string_view package_bytes);

// The document part is inflated and read this many bytes at a time.
inline constexpr std::size_t kPartPieceBytes = 64 * 1024;

// The same result as JSON text, exactly what read_docx's value dumps to,
// written in one pass straight to the sink in pieces without building a
// tree. On failure nothing is written. The number of bytes written otherwise.
// The result does not depend on piece_bytes; tests make it small to cut the
// part at every kind of place.
Result<std::size_t> write_docx_json(std::string_view package_bytes, const std::function<void(std::string_view)>& sink,
                                    std::size_t piece_bytes = kPartPieceBytes);

}  // namespace kestrium::docx
