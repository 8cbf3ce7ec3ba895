// The system recogniser over pages rendered here from known text at 300 dpi,
// as a scanner would deliver them: upright, turned on their side, blank, and
// speckled with noise.
#include <dirent.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "intake/picture_header.h"
#include "platform/one_openmp_thread.h"
#include "platform/text_recognizer.h"
#include "support/pictures.h"
#include "support/rendered_page.h"

namespace kestrium {
namespace {

// A recognised page counts as read when it holds at least this share of the
// known words (each as often as it was printed).
constexpr double kMinWordShare = 0.95;

// These paragraphs are both the text given to the renderer and the yardstick for word_share, so an
// edit here changes both together. The list's size is also the paragraph count expected of each
// page that carries text.
const std::vector<std::string> kParagraphs = {
    "1. Confidential Information. Each party shall hold the other party's Confidential Information in strict "
    "confidence and shall not disclose it to any third party without the prior written consent of the other party.",
    "2. Term. This Agreement begins on the Effective Date and continues for a period of three years, unless either "
    "party terminates it earlier by giving thirty days' written notice to the other party.",
    "3. Governing Law. This Agreement is governed by the laws of the State of Delaware, without regard to its "
    "conflict of laws principles.",
};

using testing::PageLook;
using Picture = platform::TextRecognizer::Picture;

const std::atomic<bool> kGoOn{false};

// The picture as the command hands it over: by its header, at a reduction.
Picture picture_of(const std::string& bytes, int reduction = 1) {
    const auto header = read_picture_header(bytes);
    if (!header) return {bytes, Picture::Format::png, 1, 1, 1};
    return {bytes, header->format == PictureFormat::jpeg ? Picture::Format::jpeg : Picture::Format::png, reduction,
            (header->width + reduction - 1) / reduction, (header->height + reduction - 1) / reduction};
}

// A 6.5 x 4 inch piece of a page, printed and scanned.
std::string render_page(PageLook look) { return testing::rendered_page_png({kParagraphs, 6.5, 4, 11, look}); }

// Splits at each character that is not a letter or digit and lower-cases the rest, so punctuation
// and case don't affect the share: "party's" gives "party" and "s".
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space closes the last word; without it a text ending in a letter or digit would
    // lose that word.
    for (const char c : text + " ") {
        // The cast matters because std::isalnum is undefined for negative values, which bytes
        // above 127 can be where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// The share of the known words that the recognised lines hold.
double word_share(const std::vector<std::string>& lines) {
    // Counts how often each word was read, over all lines together, so line breaks and word order
    // play no part.
    std::map<std::string, int> read;
    for (const auto& line : lines)
        for (const auto& word : words_of(line)) ++read[word];
    int known = 0;
    int found = 0;
    for (const auto& paragraph : kParagraphs) {
        for (const auto& word : words_of(paragraph)) {
            ++known;
            // Each match uses up one reading: a word printed three times but read twice is found
            // twice. Extra words that were read cost nothing.
            if (read[word] > 0) {
                --read[word];
                ++found;
            }
        }
    }
    // The cast keeps this from being an integer division, which would give 0 for anything short of
    // a full match.
    return static_cast<double>(found) / known;
}

// An empty line separates two paragraphs, so {"a", "", "b"} counts as 2 and no lines at all as 0.
// A stray empty line at the start or end would count as one more.
std::size_t paragraphs_in(const std::vector<std::string>& lines) {
    if (lines.empty()) return 0;
    return 1 + static_cast<std::size_t>(std::count(lines.begin(), lines.end(), ""));
}

TEST(SystemTextRecognizer, ReadsRenderedPagesInTheirParagraphs) {
    const struct {
        const char* name;
        PageLook look;
        double min_share;
        std::size_t paragraphs;
    } cases[] = {
        {"upright", PageLook::upright, kMinWordShare, kParagraphs.size()},
        {"turned a quarter", PageLook::turned, kMinWordShare, kParagraphs.size()},
        {"turned a quarter the other way", PageLook::turned_back, kMinWordShare, kParagraphs.size()},
        {"upside down", PageLook::upside_down, kMinWordShare, kParagraphs.size()},
        {"speckled with noise", PageLook::noisy, kMinWordShare, kParagraphs.size()},
        {"blank", PageLook::blank, 0, 0},
    };
    auto recognizer = platform::make_system_text_recognizer();
    for (const auto& c : cases) {
        const auto read = recognizer->recognize(picture_of(render_page(c.look)), kGoOn);
        ASSERT_EQ(read.status, platform::TextRecognizer::Status::ok) << c.name;
        std::string all;
        for (const auto& line : read.lines) all += line + "\n";
        EXPECT_GE(word_share(read.lines), c.min_share) << c.name << ":\n" << all;
        EXPECT_EQ(paragraphs_in(read.lines), c.paragraphs) << c.name << ":\n" << all;
    }
}

TEST(SystemTextRecognizer, ReadsPagesSideBySideAlike) {
    auto recognizer = platform::make_system_text_recognizer();
    const std::string page = render_page(PageLook::upright);
    const auto alone = recognizer->recognize(picture_of(page), kGoOn);
    std::vector<platform::TextRecognizer::Read> together(2);
    std::vector<std::thread> readers;
    for (auto& read : together) readers.emplace_back([&] { read = recognizer->recognize(picture_of(page), kGoOn); });
    for (auto& reader : readers) reader.join();
    for (const auto& read : together) EXPECT_EQ(read.lines, alone.lines);
}

TEST(SystemTextRecognizer, RefusesWhatIsNoPicture) {
    auto recognizer = platform::make_system_text_recognizer();
    for (const std::string& bytes :
         {std::string(), std::string("%PDF-1.7 not a picture"), std::string("\x89PNG\r\n\x1a\n")}) {
        EXPECT_EQ(recognizer->recognize(picture_of(bytes), kGoOn).status,
                  platform::TextRecognizer::Status::unreadable_image);
    }
}

// Each picture goes to its own format's reader only: a JPEG handed over as a
// PNG (or the reverse) is not read by whichever reader its bytes suggest.
TEST(SystemTextRecognizer, DecodesWithTheNamedFormatsReaderAlone) {
    auto recognizer = platform::make_system_text_recognizer();
    const std::string jpeg = testing::gradient_jpeg(400, 300);
    const std::string png = testing::flat_png(400, 300);
    using Status = platform::TextRecognizer::Status;
    EXPECT_EQ(recognizer->recognize(picture_of(jpeg), kGoOn).status, Status::ok);
    EXPECT_EQ(recognizer->recognize(picture_of(png), kGoOn).status, Status::ok);
    EXPECT_EQ(recognizer->recognize(picture_of(jpeg, 2), kGoOn).status, Status::ok) << "decoded at half size";
    Picture swapped = picture_of(jpeg);
    swapped.format = Picture::Format::png;
    EXPECT_EQ(recognizer->recognize(swapped, kGoOn).status, Status::unreadable_image);
    swapped = picture_of(png);
    swapped.format = Picture::Format::jpeg;
    EXPECT_EQ(recognizer->recognize(swapped, kGoOn).status, Status::unreadable_image);
    // A size other than the header promised is not trusted.
    Picture wrong = picture_of(jpeg);
    wrong.width = 401;
    EXPECT_EQ(recognizer->recognize(wrong, kGoOn).status, Status::unreadable_image);
    // Cut off: libjpeg would fill the rest with grey and call it a warning.
    EXPECT_EQ(recognizer->recognize(picture_of(jpeg.substr(0, jpeg.size() / 2)), kGoOn).status,
              Status::unreadable_image);
    EXPECT_EQ(recognizer->recognize(picture_of(png.substr(0, png.size() / 2)), kGoOn).status, Status::unreadable_image);
}

// A reading stopped inside Tesseract must not leave its engines half-way:
// the next page read on them reads as on engines never stopped.
TEST(SystemTextRecognizer, APageReadAfterAStoppedOneReadsAsUsual) {
    const std::string page = render_page(PageLook::upright);
    auto recognizer = platform::make_system_text_recognizer();
    // Read once first, so the engines are loaded and the stops land inside the reading.
    const auto started = std::chrono::steady_clock::now();
    const auto expected = recognizer->recognize(picture_of(page), kGoOn);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(expected.status, platform::TextRecognizer::Status::ok);
    for (const double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const auto after_ms =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count() * share);
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
            stop = true;
        });
        recognizer->recognize(picture_of(page), stop);
        stopper.join();
        const auto again = recognizer->recognize(picture_of(page), kGoOn);
        ASSERT_EQ(again.status, platform::TextRecognizer::Status::ok);
        EXPECT_EQ(again.lines, expected.lines) << "stopped after " << after_ms << " ms";
    }
}

TEST(SystemTextRecognizer, AStoppedReadingEndsWithoutReading) {
    auto recognizer = platform::make_system_text_recognizer();
    const std::atomic<bool> stop{true};
    EXPECT_EQ(recognizer->recognize(picture_of(render_page(PageLook::upright)), stop).status,
              platform::TextRecognizer::Status::stopped);
}

// Threads of this process now.
int threads_now() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// The most threads this process ran while `read` ran on a thread of its own
// (counted in the figure before it started).
int most_threads_while(const std::function<void()>& read) {
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        started = true;
        read();
        done = true;
    });
    while (!started) std::this_thread::yield();
    int most = 0;
    while (!done) {
        most = std::max(most, threads_now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reader.join();
    return most;
}

// Pages are read side by side, one per core; Tesseract's LSTM asks OpenMP for
// four threads of its own at every step, which would make each page four.
TEST(SystemTextRecognizer, ReadsEachPageOnTheThreadThatAsked) {
    auto recognizer = platform::make_system_text_recognizer();
    const std::string page = render_page(PageLook::upside_down);
    // The engines are loaded first, so what is counted is a reading's alone.
    ASSERT_EQ(recognizer->recognize(picture_of(page), kGoOn).status, platform::TextRecognizer::Status::ok);
    const int before = threads_now();
    platform::TextRecognizer::Read read;
    const int most = most_threads_while([&] { read = recognizer->recognize(picture_of(page), kGoOn); });
    EXPECT_EQ(read.status, platform::TextRecognizer::Status::ok);
    EXPECT_EQ(most, before + 1) << "the reader's own thread and no other";
}

// The limit is the reading's: OpenMP work elsewhere in the process, on the
// reading's own thread too, keeps all the threads it asks for.
TEST(SystemTextRecognizer, LeavesOtherOpenMpWorkItsThreads) {
    auto recognizer = platform::make_system_text_recognizer();
    const std::string page = render_page(PageLook::upright);
    std::thread reader([&] {
        ASSERT_EQ(recognizer->recognize(picture_of(page), kGoOn).status, platform::TextRecognizer::Status::ok);
        int team = 0;
#pragma omp parallel num_threads(3)
        {
#pragma omp single
            team = omp_get_num_threads();
        }
        EXPECT_EQ(team, 3) << "on the thread that read";
    });
    reader.join();
    int team = 0;
#pragma omp parallel num_threads(3)
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    EXPECT_EQ(team, 3);
}

// The region a reading runs in: one thread inside, however many a region
// there asks for; the threads asked for outside; and a failure inside
// reaches the caller as it would without the region (the dispatcher turns it
// into a failed call), not as the end of the process.
TEST(OneOpenMpThread, HoldsRegionsInsideToTheCallingThreadAndPassesFailuresOut) {
    const auto team_of = [](int asked) {
        int team = 0;
#pragma omp parallel num_threads(asked)
        {
#pragma omp single
            team = omp_get_num_threads();
        }
        return team;
    };
    EXPECT_EQ(platform::with_one_openmp_thread([&] { return team_of(4); }), 1);
    EXPECT_EQ(team_of(4), 4);
    EXPECT_THROW(platform::with_one_openmp_thread([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(platform::with_one_openmp_thread([&] { return team_of(2); }), 1) << "after a failure";
    EXPECT_EQ(team_of(3), 3) << "after a failure";
}

// Whatever OpenMP was told by the environment the process started with
// (nothing, as when automation or a desktop launcher starts the app; a limit
// of one already; a higher one; nonsense), a reading stays on its thread.
// libgomp reads these when it loads, so each case is a process of its own:
// this test binary again, running the test above.
TEST(SystemTextRecognizer, ReadsOnOneThreadWhateverTheEnvironmentSays) {
    const struct {
        const char* name;
        std::vector<std::string> variables;
    } cases[] = {
        {"no OpenMP variables", {}},
        {"a limit of one", {"OMP_THREAD_LIMIT=1"}},
        {"a limit of eight", {"OMP_THREAD_LIMIT=8"}},
        {"a nonsense limit", {"OMP_THREAD_LIMIT=many"}},
        {"eight threads asked for, dynamic off", {"OMP_NUM_THREADS=8", "OMP_DYNAMIC=false"}},
        {"threads that wait actively", {"OMP_WAIT_POLICY=active", "OMP_NUM_THREADS=4,4"}},
    };
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const auto& c : cases) {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            if (std::strncmp(*variable, "OMP_", 4) != 0 && std::strncmp(*variable, "GOMP_", 5) != 0)
                environment.emplace_back(*variable);
        }
        environment.insert(environment.end(), c.variables.begin(), c.variables.end());
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=SystemTextRecognizer.ReadsEachPageOnTheThreadThatAsked";
        std::string quiet = "--gtest_brief=1";
        char* argv[] = {self, filter.data(), quiet.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0) << c.name;
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << c.name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
}

TEST(SystemTextRecognizer, KeepsItsEnginesBetweenPagesAndLetsThemGoWhenIdle) {
    // Long enough that a loaded machine does not let them go between two
    // pages read back to back.
    auto recognizer = platform::make_system_text_recognizer(std::chrono::seconds(2));
    EXPECT_EQ(recognizer->engines_kept(), 0U) << "nothing is loaded before the first page";
    const std::string page = render_page(PageLook::upright);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(recognizer->recognize(picture_of(page), kGoOn).status, platform::TextRecognizer::Status::ok);
        EXPECT_EQ(recognizer->engines_kept(), 1U) << "an upright page needs the text engine alone, page " << i;
    }
    // Let go once idle: waited for, however slow the machine, not timed.
    while (recognizer->engines_kept() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto again = recognizer->recognize(picture_of(render_page(PageLook::upside_down)), kGoOn);
    EXPECT_EQ(again.status, platform::TextRecognizer::Status::ok);
    EXPECT_GE(word_share(again.lines), kMinWordShare) << "read on engines loaded anew";
    EXPECT_EQ(recognizer->engines_kept(), 2U) << "an upside-down page needed the orientation engine too";
    while (recognizer->engines_kept() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Many pages in flight, all stopped at once (the user signed out or gave up):
// every reading ends stopped, their engines come back and go once idle, and
// the recogniser reads the next page as if nothing had happened.
TEST(SystemTextRecognizer, ManyReadingsStoppedAtOnceGiveBackTheirEngines) {
    auto recognizer = platform::make_system_text_recognizer(std::chrono::milliseconds(300));
    const std::string upright = render_page(PageLook::upright);
    const std::string upside_down = render_page(PageLook::upside_down);
    const auto expected = recognizer->recognize(picture_of(upright), kGoOn);
    ASSERT_EQ(expected.status, platform::TextRecognizer::Status::ok);
    std::atomic<bool> stop{false};
    constexpr int kReadings = 6;
    std::vector<platform::TextRecognizer::Read> reads(kReadings);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReadings; ++i) {
        readers.emplace_back(
            [&, i] { reads[i] = recognizer->recognize(picture_of(i % 2 ? upside_down : upright), stop); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (auto& reader : readers) reader.join();
    for (const auto& read : reads) EXPECT_EQ(read.status, platform::TextRecognizer::Status::stopped);
    EXPECT_LE(recognizer->engines_kept(), static_cast<std::size_t>(2 * kReadings));
    while (recognizer->engines_kept() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recognizer->recognize(picture_of(upright), kGoOn).lines, expected.lines);
}

// A recogniser dropped while its engines are still kept (the app closing
// soon after a reading) lets them go without waiting out the idle time.
TEST(SystemTextRecognizer, ADroppedRecognizerLetsItsEnginesGoAtOnce) {
    auto recognizer = platform::make_system_text_recognizer(std::chrono::hours(1));
    ASSERT_EQ(recognizer->recognize(picture_of(render_page(PageLook::upright)), kGoOn).status,
              platform::TextRecognizer::Status::ok);
    EXPECT_EQ(recognizer->engines_kept(), 1U);
    recognizer.reset();
}

}  // namespace
}  // namespace kestrium
