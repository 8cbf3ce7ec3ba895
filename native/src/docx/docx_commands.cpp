/*
 * Connects the Word engine to the bridge: incoming Base64 packages are size-checked and decoded,
 * and finished packages are encoded again on the way out. Parsing and writing are left to the docx
 * functions, whose failures are passed on unchanged.
 */
#include "docx/docx_commands.h"

#include "docx/reader.h"
#include "docx/redline_writer.h"
#include "docx/request_json.h"
#include "docx/zip_package.h"
#include "foundation/base64.h"

namespace kestrium {
namespace {

// The size is known from the text alone: a package over the limit is
// refused without decoding it.
Result<std::string> decode_package(const std::string& bytes_b64) {
    const auto size = base64::decoded_size(bytes_b64);
    if (!size) return fail("could not read that file");
    // A package of exactly the limit is still accepted.
    if (*size > docx::kMaxPackageBytes) return fail(docx::kPackageTooLarge);
    return std::move(*base64::decode(bytes_b64));
}

// Takes the writer's whole result, so both redline commands can end in one call: a failure passes
// through, and bytes become a JSON string.
Result<json> encode_package(const Result<std::string>& package) {
    if (!package) return package.failure();
    return json(base64::encode(*package));
}

}  // namespace

Result<RawJson> parse_docx(const std::string& bytes_b64) {
    const auto bytes = decode_package(bytes_b64);
    if (!bytes) return bytes.failure();
    RawJson out;
    // Chunks are appended in the order they arrive. If writing fails midway, the partial text is
    // dropped and only the failure is returned.
    const auto written = docx::write_docx_json(*bytes, [&out](std::string_view chunk) { out.text += chunk; });
    if (!written) return written.failure();
    return out;
}

Result<json> build_redline(const std::vector<std::string>& original, const std::vector<std::string>& revised,
                           const std::vector<std::optional<std::string>>& comments, const std::string& date) {
    return encode_package(docx::write_redline({original, revised, comments, date}));
}

Result<json> build_redline_in_place(const std::string& original_b64, const std::vector<docx::EditIn>& edits,
                                    const std::string& date) {
    const auto bytes = decode_package(original_b64);
    if (!bytes) return bytes.failure();
    return encode_package(docx::write_edits_in_place(*bytes, edits, date));
}

// Declared in kestrium although EditIn belongs to docx: the vector overload finds it by
// argument-dependent lookup through the namespace of DecodeContext.
bool decode_arg(const json& value, docx::EditIn& out, const DecodeContext&) {
    auto edit = docx::edit_from_json(value);
    if (!edit) return false;
    out = std::move(*edit);
    return true;
}

}  // namespace kestrium
