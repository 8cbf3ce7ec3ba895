// Command-line access to the Word engine. `kestrium-docx --help` is its
// short manual: every verb, exit code and JSON shape (kestrium-docx(1) says
// the same at length; the package test holds the two together).
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/date_time.h"
#include "docx/inplace_edits.h"
#include "docx/reader.h"
#include "docx/redline_writer.h"
#include "docx/request_json.h"
#include "docx/zip_package.h"
#include "package_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* kHelp =
    "usage: kestrium-docx parse FILE.docx\n"
    "       kestrium-docx redline REQUEST.json -o OUT.docx\n"
    "       kestrium-docx inplace FILE.docx EDITS.json [--date DATE] -o OUT.docx\n"
    "       kestrium-docx --help | --version\n"
    "\n"
    "parse FILE.docx\n"
    "  Prints the document as one line of JSON (tracked changes accepted):\n"
    "    {\"paragraphs\": [{\"id\": \"p1\", \"text\": STRING, \"style\": STRING or null,\n"
    "                    \"number\": STRING or null}, ...],\n"
    "     \"paragraph_count\": NUMBER,\n"
    "     \"changed\": [{\"id\": \"p4\", \"before\": STRING, \"after\": STRING}, ...],\n"
    "     \"comments\": [{\"paragraph\": \"p2\" or null, \"author\": STRING, \"text\": STRING}, ...],\n"
    "     \"authors\": [STRING, ...]}\n"
    "  number is the paragraph's list label as Word shows it (\"2.3\", \"(a)\"), null when it has none.\n"
    "  changed lists the paragraphs whose text tracked changes alter; ids are \"p\" and a number.\n"
    "\n"
    "redline REQUEST.json -o OUT.docx\n"
    "  Writes a new Word file whose paragraphs carry every difference as tracked changes.\n"
    "  REQUEST.json: {\"original\": [STRING, ...], \"revised\": [STRING, ...],\n"
    "                 \"comments\": [STRING or null, ...], \"date\": \"2026-01-31T09:00:00Z\"}\n"
    "  original and revised are paragraph texts, entry for entry; comments go in the margin.\n"
    "\n"
    "inplace FILE.docx EDITS.json [--date DATE] -o OUT.docx\n"
    "  Writes the edits into a copy of FILE.docx as tracked changes, keeping everything else.\n"
    "  EDITS.json: [{\"id\": \"p3\", \"text\": STRING, \"comment\": STRING or null}, ...]\n"
    "  id names a paragraph as parse prints it; text is its new text. --date is when the changes were\n"
    "  made, an XML Schema dateTime such as 2026-01-31T09:00:00Z; it defaults to now (UTC).\n"
    "\n"
    "Files up to 25 MB. Exit codes: 0 done; 1 the file could not be read, parsed or written\n"
    "(the reason on stderr); 2 wrong arguments; 3 (inplace) an edit the document cannot take\n"
    "in place.\n";

// Wrong arguments put the manual on stderr, so a script reading stdout never takes it for a
// result; --help prints the same text to stdout and exits 0.
int usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

// Returns the exit code as well as printing the reason, so a verb can end with `return
// failure(...)`. inplace ignores the returned 1 when it has to choose between 1 and 3.
int failure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

std::string now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The result goes out as it is written, never held whole.
int parse(const char* path) {
    std::string problem;
    const auto bytes = kestrium::docx_tool::read_package_file(path, problem);
    if (!bytes) return failure(problem);
    // Chunks reach stdout before the outcome is known, so a failure can follow partial JSON.
    // Callers must go by the exit code, not by the presence of output.
    const auto written = kestrium::docx::write_docx_json(
        *bytes, [](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), stdout); });
    if (!written) return failure(written.error());
    std::fputc('\n', stdout);
    // The fwrite calls above go unchecked because a stream's error flag stays set: ferror reports
    // an earlier short write and fflush one that shows only when the buffer empties. A full disk
    // thus ends in exit code 1.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The files hold what the page sends with the same commands.
int redline(const char* request_path, const char* out_path) {
    const auto text = kestrium::docx_tool::read_small_file(request_path);
    if (!text) return failure("could not read that file");
    const auto request = kestrium::docx::redline_request_from_json(kestrium::json::parse(*text, nullptr, false));
    if (!request || !kestrium::docx::is_xsd_date_time(request->date)) {
        return failure(
            "REQUEST.json must hold original, revised (arrays of strings), comments (strings or null) and date "
            "(such as 2026-01-31T09:00:00Z)");
    }
    const auto package = kestrium::docx::write_redline(*request);
    if (!package) return failure(package.error());
    return kestrium::docx_tool::write_file(out_path, *package) ? 0 : failure("could not save the file");
}

int inplace(const char* docx_path, const char* edits_path, const std::string& date, const char* out_path) {
    std::string problem;
    const auto bytes = kestrium::docx_tool::read_package_file(docx_path, problem);
    if (!bytes) return failure(problem);
    const auto text = kestrium::docx_tool::read_small_file(edits_path);
    if (!text) return failure("could not read that file");
    const auto edits = kestrium::docx::edits_from_json(kestrium::json::parse(*text, nullptr, false));
    if (!edits) return failure("EDITS.json must be an array of objects with id, text and comment");
    const auto package = kestrium::docx::write_edits_in_place(*bytes, *edits, date);
    if (!package) {
        failure(package.error());
        return package.error() == kestrium::docx::kInPlaceUnsupported ? 3 : 1;
    }
    return kestrium::docx_tool::write_file(out_path, *package) ? 0 : failure("could not save the file");
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h") return std::fputs(kHelp, stdout) < 0 ? 1 : 0;
    if (command == "--version" && argc == 2) return std::printf("kestrium-docx %s\n", KESTRIUM_VERSION) < 0 ? 1 : 0;
    if (command == "parse" && argc == 3) return parse(argv[2]);
    if (command == "redline" && argc == 5 && std::string_view(argv[3]) == "-o") return redline(argv[2], argv[4]);
    if (command == "inplace" && argc >= 6) {
        std::string date = now_utc();
        const char* out_path = nullptr;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string_view flag = argv[i];
            if (flag == "--date") {
                date = argv[i + 1];
                if (!kestrium::docx::is_xsd_date_time(date)) {
                    std::fprintf(stderr, "--date must be a date and time such as 2026-01-31T09:00:00Z, not %s\n",
                                 date.c_str());
                    return 2;
                }
            } else if (flag == "-o") {
                out_path = argv[i + 1];
            } else {
                return usage();
            }
        }
        if (!out_path || argc % 2 != 0) return usage();
        return inplace(argv[2], argv[3], date, out_path);
    }
    return usage();
}

#ifdef _WIN32
// The arguments as the system has them (UTF-16), in UTF-8 like everywhere
// else; and stdout as bytes, with no "\r" before each "\n".
int wmain(int argc, wchar_t** wide_argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
        if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, argument.data(), length, nullptr, nullptr);
        argument.pop_back();
        arguments.push_back(std::move(argument));
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
