// What the shell started for a test of the opener: writes the argument it
// was given (UTF-8) to the file KESTRIUM_PROBE_OUT names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows_text.h"

int wmain(int argc, wchar_t** argv) {
    const wchar_t* out = _wgetenv(L"KESTRIUM_PROBE_OUT");
    if (!out || argc < 2) return 2;
    const std::string argument = kestrium::platform::narrow(argv[1]);
    std::FILE* file = _wfopen(out, L"wb");
    if (!file) return 1;
    std::fwrite(argument.data(), 1, argument.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
