#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace kestrium::platform {

// The desktop's default handlers. Each call answers whether the desktop
// accepted the request; what the opened program does later is not known.
class Opener {
public:
    virtual ~Opener() = default;
    virtual bool open_url(const std::string& url) = 0;              // a web address in the browser
    virtual bool open_path(const std::filesystem::path& path) = 0;  // a file or folder
    virtual bool reveal(const std::filesystem::path& path) = 0;     // show an item in its folder
};

std::unique_ptr<Opener> make_system_opener();

}  // namespace kestrium::platform
