#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace kestrium::platform {
namespace {

// write may accept fewer bytes than offered: if it takes 6 of 10, the view shrinks to the last 4
// and the loop goes on. Empty input succeeds without a call.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal arrived before any byte was taken, so the same view is offered again.
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename itself reaches the disk only once the folder is flushed.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Reads fd to its end, a piece at a time.
bool read_pieces(int fd, const std::function<bool(std::string_view)>& on_piece) {
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        // The piece points into the buffer, which the next read overwrites, so on_piece must copy
        // what it keeps. Its refusal returns false just as a read error does.
        if (!on_piece(std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
    }
}

FileFacts facts_of(const struct stat& info) {
    FileFacts facts;
    facts.kind = S_ISREG(info.st_mode)   ? FileFacts::Kind::file
                 : S_ISDIR(info.st_mode) ? FileFacts::Kind::folder
                 : S_ISLNK(info.st_mode) ? FileFacts::Kind::link
                                         : FileFacts::Kind::other;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    // 1 s and 500,000,000 ns give 1,500,000,000; times before 1970 come out negative and become 0.
    const std::int64_t ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    facts.modified_ns = ns < 0 ? 0 : ns;
    // Linux has no "offline" attribute; sync clients leave placeholders as
    // sparse files with a size but no allocated blocks.
    facts.content_on_disk = !(info.st_size > 0 && info.st_blocks == 0);
    return facts;
}

class PosixOpenedFile final : public OpenedFile {
public:
    // Takes over fd, which the destructor closes.
    explicit PosixOpenedFile(int fd) : fd_(fd) {}
    ~PosixOpenedFile() override { ::close(fd_); }

    std::filesystem::path real_path() const override {
        char target[4096];
        // readlink adds no terminator, so the returned length bounds the string. Failure gives an
        // empty path.
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd_)).c_str(), target, sizeof target - 1);
        return length > 0 ? std::filesystem::path(std::string(target, static_cast<std::size_t>(length)))
                          : std::filesystem::path();
    }
    std::optional<FileFacts> facts() const override {
        struct stat info {};
        // Asks the descriptor, so the answer describes the opened file even if its path now names
        // another.
        if (::fstat(fd_, &info) != 0) return std::nullopt;
        return facts_of(info);
    }
    bool read(const std::function<bool(std::string_view)>& on_piece) override {
        // Opened without blocking so a fifo cannot hang the open; reads block.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        // Reading starts at the descriptor's current offset, so a second call on a regular file
        // continues where the first ended.
        return read_pieces(fd_, on_piece);
    }

private:
    int fd_;
};

}  // namespace

FileRead read_file(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed open leaves out untouched; a failed read leaves the pieces received so far in it.
    if (fd < 0) return errno == ENOENT ? FileRead::missing : FileRead::failed;
    out.clear();
    const bool ok = read_pieces(fd, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    ::close(fd);
    return ok ? FileRead::ok : FileRead::failed;
}

std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat info {};
    // lstat describes a link itself, not its target, which is how Kind::link can be reported.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return facts_of(info);
}

std::unique_ptr<OpenedFile> open_for_reading(const std::filesystem::path& path, OpenFailure& failure) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        failure = errno == ELOOP ? OpenFailure::link : OpenFailure::failed;
        return nullptr;
    }
    return std::make_unique<PosixOpenedFile>(fd);
}

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool private_to_user) {
    // A name of its own beside the file: the file's name may already take
    // all 255 bytes a folder entry allows.
    std::string temporary = (path.parent_path() / ".kestrium-XXXXXX.tmp").string();
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);  // created 0600
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    if (ok && !private_to_user) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ::fchmod(fd, 0666 & ~mask) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(path.parent_path());
    return true;
}

// A file open elsewhere never stops a rename here.
FileWrite replace_file(const std::filesystem::path& path, std::string_view bytes, bool private_to_user) {
    return write_file_atomically(path, bytes, private_to_user) ? FileWrite::ok : FileWrite::failed;
}

bool create_folder(const std::filesystem::path& folder, bool private_to_user) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return false;
    // The mode is also set on a folder that already existed; parents created on the way keep their
    // default mode.
    return !private_to_user || ::chmod(folder.c_str(), 0700) == 0;
}

bool make_tree_private(const std::filesystem::path& folder) {
    if (!create_folder(folder, true)) return false;
    std::error_code error;
    bool ok = true;
    // The iterator does not follow links to folders; lchmod-like behaviour
    // for the entries comes from checking each one without following it.
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            ok = ::chmod(it->path().c_str(), 0700) == 0 && ok;
        } else if (S_ISREG(info.st_mode)) {
            ok = ::chmod(it->path().c_str(), 0600) == 0 && ok;
        }
    }
    return ok && !error;
}

}  // namespace kestrium::platform
