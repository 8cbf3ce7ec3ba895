// The opener against the real shell: a URL scheme and a file type are
// registered for this test to a probe program, which writes down what the
// shell handed it. The default browser and Word are not under Wine; what is
// shown is that the shell is asked rightly and its handler gets the target
// whole (UTF-8 names included).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/utf8_path.h"

namespace kestrium::platform {
namespace {

namespace fs = std::filesystem;

void set_value(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr), ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

class OpenerWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        out_ = temp_dir() / ("kestrium-opener-" + std::to_string(random()) + ".txt");
        SetEnvironmentVariableW(L"KESTRIUM_PROBE_OUT", out_.c_str());
        const std::wstring command = L"\"" + fs::path(KESTRIUM_OPENER_PROBE).wstring() + L"\" \"%1\"";
        set_value(HKEY_CLASSES_ROOT, L"kestrium-probe", nullptr, L"URL:Kestrium probe");
        set_value(HKEY_CLASSES_ROOT, L"kestrium-probe", L"URL Protocol", L"");
        set_value(HKEY_CLASSES_ROOT, L"kestrium-probe\\shell\\open\\command", nullptr, command);
        set_value(HKEY_CLASSES_ROOT, L".kestriumprobe", nullptr, L"Kestrium.Probe");
        set_value(HKEY_CLASSES_ROOT, L"Kestrium.Probe\\shell\\open\\command", nullptr, command);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(out_, ignored);
    }

    // What the probe wrote, once it has (the shell starts it on its own).
    std::string handed_over() {
        for (int i = 0; i < 400 && !fs::exists(out_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(out_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path out_;
    std::unique_ptr<Opener> opener = make_system_opener();
};

TEST_F(OpenerWindows, HandsAUrlToItsSchemesProgram) {
    ASSERT_TRUE(opener->open_url("kestrium-probe:hello?x=1"));
    EXPECT_EQ(handed_over(), "kestrium-probe:hello?x=1");
}

TEST_F(OpenerWindows, OpensAFileWithTheProgramOfItsType) {
    const fs::path file = temp_dir() / path_from_utf8("合同 draft.kestriumprobe");
    std::ofstream(file) << "x";
    ASSERT_TRUE(opener->open_path(file));
    EXPECT_EQ(path_from_utf8(handed_over()), file);
    std::error_code ignored;
    fs::remove(file, ignored);
}

TEST_F(OpenerWindows, RefusesWhatTheShellCannotOpen) {
    EXPECT_FALSE(opener->open_url(""));
    EXPECT_FALSE(opener->open_url("\xff\xfe"));
    EXPECT_FALSE(opener->open_path(temp_dir() / "no such file.kestriumprobe"));
}

// Explorer's window itself cannot be inspected from here; that it is asked
// to select the item and says yes is.
TEST_F(OpenerWindows, RevealsAnItemInItsFolder) {
    const fs::path file = temp_dir() / path_from_utf8("Übersicht.docx");
    std::ofstream(file) << "x";
    EXPECT_TRUE(opener->reveal(file));
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace
}  // namespace kestrium::platform
