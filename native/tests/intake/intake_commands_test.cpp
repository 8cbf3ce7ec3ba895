#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bridge/host_state.h"
#include "foundation/base64.h"
#include "intake/intake_commands.h"
#include "support/host_fixture.h"
#include "support/pictures.h"

namespace kestrium {
namespace {

using Status = platform::TextRecognizer::Status;

json images(std::initializer_list<std::string> list, const std::string& request_id = "r1") {
    return {{"imagesB64", json(list)}, {"requestId", request_id}};
}

// A page-sized picture as far as its header goes: what the rules read. The
// scripted recogniser never decodes it.
std::string page_png(std::size_t bytes = 0) {
    std::string png = testing::png_ihdr(1700, 2200);
    if (bytes > png.size()) png.resize(bytes, 'x');
    return png;
}

struct ScriptedHost {
    // The host takes ownership of the recogniser, and the plain pointer is kept only to script and
    // inspect it. It is good for as long as the host lives.
    explicit ScriptedHost(std::size_t pages_at_once = 2)
        : recognizer(new testing::ScriptedRecognizer),
          host(std::unique_ptr<platform::TextRecognizer>(recognizer), pages_at_once) {}
    // Has to stay declared before host: members are initialised in this order, and host's
    // initialiser reads this pointer.
    testing::ScriptedRecognizer* recognizer;
    testing::HostFixture host;
};

TEST(RecognizeText, ChecksEveryImageBeforeReadingAny) {
    const std::string small = base64::encode(page_png());
    const std::string at_limit = base64::encode(page_png(26'214'400));
    const std::string over_limit = base64::encode(page_png(26'214'401));
    const json line = json::array({"A line of text"});

    const struct {
        const char* name;
        json arguments;
        std::optional<json> pages;  // nullopt: fails with error
        std::string error;
        std::size_t images_read;
    } cases[] = {
        {"no images", images({}), json::array(), "", 0},
        {"one small image", images({small}), json::array({line}), "", 1},
        {"exactly 25 MiB is read", images({at_limit}), json::array({line}), "", 1},
        {"one byte over 25 MiB", images({over_limit}), std::nullopt, "That page image is too large.", 0},
        {"invalid Base64", images({"not base64!"}), std::nullopt, "Could not read that image.", 0},
        {"a bad last image fails before any is read", images({small, "not base64!"}), std::nullopt,
         "Could not read that image.", 0},
        {"a large last image fails before any is read", images({small, over_limit}), std::nullopt,
         "That page image is too large.", 0},
        {"pages come back in image order", images({small, small}), json::array({line, line}), "", 2},
    };
    for (const auto& c : cases) {
        ScriptedHost scripted;
        const auto reply = scripted.host.call("recognize_text", c.arguments);
        if (c.pages) {
            ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
            EXPECT_EQ(reply.value(), *c.pages) << c.name;
        } else {
            ASSERT_FALSE(reply.ok()) << c.name;
            EXPECT_EQ(reply.error(), c.error) << c.name;
        }
        EXPECT_EQ(scripted.recognizer->images().size(), c.images_read) << c.name;
    }
}

TEST(RecognizeText, HandsTheRecogniserTheDecodedBytes) {
    ScriptedHost scripted;
    ASSERT_TRUE(scripted.host.call("recognize_text", images({base64::encode(page_png())})).ok());
    EXPECT_EQ(scripted.recognizer->images(), std::vector<std::string>{page_png()});
}

// The header decides before anything is decoded: the recogniser sees only
// JPEGs and PNGs within the page budget, each with how to decode it.
TEST(RecognizeText, DecidesByThePicturesHeaderBeforeAnyIsRead) {
    using Format = platform::TextRecognizer::Picture::Format;
    const std::string jpeg = testing::gradient_jpeg(64, 48);
    const struct {
        const char* name;
        std::string bytes;
        const char* error;  // nullptr: read
        Format format;
        int reduction;
    } cases[] = {
        {"a page PNG", page_png(), nullptr, Format::png, 1},
        {"a photo", testing::jpeg_claiming(jpeg, 4000, 3000), nullptr, Format::jpeg, 2},
        {"the white PNG bomb", testing::png_ihdr(40000, 40000), "That page image is too large.", Format::png, 0},
        {"a PNG declaring 60000 x 60000", testing::png_ihdr(60000, 60000), "That page image is too large.", Format::png,
         0},
        {"a JPEG declaring 60000 x 60000", testing::jpeg_claiming(jpeg, 60000, 60000), "That page image is too large.",
         Format::jpeg, 0},
        {"a TIFF named .jpg", std::string("II*\0\x08\0\0\0", 8), "Could not read that image.", Format::png, 0},
        {"a GIF named .jpg", "GIF89a\x10\0\x10\0\x80\0\0", "Could not read that image.", Format::png, 0},
        {"text named .jpg", "a small image", "Could not read that image.", Format::png, 0},
    };
    for (const auto& c : cases) {
        ScriptedHost scripted;
        const auto reply = scripted.host.call("recognize_text", images({base64::encode(c.bytes)}));
        if (c.error) {
            EXPECT_EQ(reply.error(), c.error) << c.name;
            EXPECT_TRUE(scripted.recognizer->pictures().empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
        ASSERT_EQ(scripted.recognizer->pictures().size(), 1U) << c.name;
        EXPECT_EQ(scripted.recognizer->pictures()[0].format, c.format) << c.name;
        EXPECT_EQ(scripted.recognizer->pictures()[0].reduction, c.reduction) << c.name;
    }
    // A bad last page is refused before the first is read.
    ScriptedHost scripted;
    const auto reply = scripted.host.call(
        "recognize_text", images({base64::encode(page_png()), base64::encode(testing::png_ihdr(60000, 60000))}));
    EXPECT_EQ(reply.error(), "That page image is too large.");
    EXPECT_TRUE(scripted.recognizer->pictures().empty());
}

// A reading the page gave up on: stopped inside the recogniser, or before it
// gets a slot, or (the stop crossing it on the bridge) before it arrives.
TEST(RecognizeText, AReadingThePageStoppedEndsAndFreesItsSlot) {
    ScriptedHost scripted(1);
    scripted.recognizer->held = true;
    auto& slots = scripted.host.host.get<PageReading>().slots;
    std::optional<Result<json>> first;
    std::optional<Result<json>> queued;
    scripted.host.dispatcher->dispatch("recognize_text", images({base64::encode(page_png())}, "first"),
                                       [&first](Result<Answer> outcome) { first = testing::as_tree(outcome); });
    scripted.recognizer->wait_until_inside();
    scripted.host.dispatcher->dispatch("recognize_text", images({base64::encode(page_png())}, "queued"),
                                       [&queued](Result<Answer> outcome) { queued = testing::as_tree(outcome); });
    ASSERT_TRUE(scripted.host.call("recognize_cancel", {{"requestId", "queued"}}).ok());
    ASSERT_TRUE(scripted.host.main_thread.run_until([&] { return queued.has_value(); }));
    EXPECT_EQ(queued->error(), "stopped") << "stopped while waiting for the only slot";
    ASSERT_TRUE(scripted.host.call("recognize_cancel", {{"requestId", "first"}}).ok());
    ASSERT_TRUE(scripted.host.main_thread.run_until([&] { return first.has_value(); }));
    EXPECT_EQ(first->error(), "stopped");
    EXPECT_EQ(scripted.recognizer->pictures().size(), 1U) << "the queued page was never read";
    EXPECT_TRUE(slots.try_acquire()) << "the slot is free again";
    slots.release();

    ASSERT_TRUE(scripted.host.call("recognize_cancel", {{"requestId", "early"}}).ok());
    EXPECT_EQ(scripted.host.call("recognize_text", images({base64::encode(page_png())}, "early")).error(), "stopped");
    scripted.recognizer->let_go();
    EXPECT_TRUE(scripted.host.call("recognize_text", images({base64::encode(page_png())}, "later")).ok())
        << "other readings are not stopped";
    EXPECT_TRUE(scripted.host.call("recognize_text", images({base64::encode(page_png())}, "first")).ok())
        << "a stop is used up by its reading";
}

TEST(RecognizeText, TellsWhatTheRecogniserCouldNotDo) {
    const struct {
        Status status;
        std::string error;
    } cases[] = {
        {Status::unreadable_image, "Could not read that image."},
        // The models are packages of their own: the text names them.
        {Status::unavailable,
         "Text recognition isn't available on this computer: its English and page-orientation models are missing. "
         "Install the packages tesseract-ocr-eng and tesseract-ocr-osd, then try again."},
    };
    for (const auto& c : cases) {
        ScriptedHost scripted;
        scripted.recognizer->answer = {c.status, {}};
        EXPECT_EQ(scripted.host.call("recognize_text", images({base64::encode(page_png())})).error(), c.error);
    }
}

TEST(RecognizeText, MoreThanSixtyImagesIsRefusedEvenWhenAllAreValid) {
    ScriptedHost scripted;
    const std::string image = base64::encode(page_png());
    const auto sixty = scripted.host.call(
        "recognize_text", {{"imagesB64", json(std::vector<std::string>(60, image))}, {"requestId", "r1"}});
    ASSERT_TRUE(sixty.ok()) << sixty.error();
    EXPECT_EQ(sixty.value().size(), 60U);
    const auto sixty_one = scripted.host.call(
        "recognize_text", {{"imagesB64", json(std::vector<std::string>(61, image))}, {"requestId", "r1"}});
    EXPECT_EQ(sixty_one.error(), "That's more than 60 pages. Split the document and try again.");
}

// A page being read holds one of the reading slots, and gives it back when done.
TEST(RecognizeText, HoldsAReadingSlotWhileAPageIsRead) {
    ScriptedHost scripted(1);
    scripted.recognizer->held = true;
    auto& slots = scripted.host.host.get<PageReading>().slots;
    std::optional<Result<json>> reply;
    scripted.host.dispatcher->dispatch("recognize_text", images({base64::encode(page_png())}),
                                       [&reply](Result<Answer> outcome) { reply = testing::as_tree(outcome); });
    scripted.recognizer->wait_until_inside();
    EXPECT_FALSE(slots.try_acquire());
    scripted.recognizer->let_go();
    ASSERT_TRUE(scripted.host.main_thread.run_until([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->ok());
    EXPECT_TRUE(slots.try_acquire());
}

// A reloaded page counts its ids from one again while the host may still
// read what the last load sent: a stop reaches the newer reading only, and
// the older one's end does not unregister the newer.
TEST(RecognizeText, AReusedIdStopsTheNewerReadingOnly) {
    ScriptedHost scripted(2);
    scripted.recognizer->held = true;
    std::optional<Result<json>> older;
    std::optional<Result<json>> newer;
    scripted.host.dispatcher->dispatch("recognize_text", images({base64::encode(page_png())}, "page-1"),
                                       [&older](Result<Answer> outcome) { older = testing::as_tree(outcome); });
    scripted.recognizer->wait_until_inside();
    scripted.host.dispatcher->dispatch("recognize_text", images({base64::encode(page_png())}, "page-1"),
                                       [&newer](Result<Answer> outcome) { newer = testing::as_tree(outcome); });
    while (scripted.recognizer->pictures().size() < 2) std::this_thread::yield();
    ASSERT_TRUE(scripted.host.call("recognize_cancel", {{"requestId", "page-1"}}).ok());
    ASSERT_TRUE(scripted.host.main_thread.run_until([&] { return newer.has_value(); }));
    EXPECT_EQ(newer->error(), "stopped");
    EXPECT_FALSE(older.has_value());
    scripted.recognizer->let_go();
    ASSERT_TRUE(scripted.host.main_thread.run_until([&] { return older.has_value(); }));
    EXPECT_TRUE(older->ok()) << older->error();
    const auto& reading = scripted.host.host.get<PageReading>();
    EXPECT_TRUE(reading.stops.empty()) << "nothing is left registered";
}

TEST(TakeSharedFile, IsNullOnTheDesktopEveryTime) {
    testing::HostFixture host;
    for (int i = 0; i < 3; ++i) {
        const auto reply = host.call("take_shared_file", json::object());
        ASSERT_TRUE(reply.ok());
        EXPECT_TRUE(reply.value().is_null());
    }
}

TEST(TakeSharedFile, TakesADepositedFileOnceAndLeavesTheSlotEmpty) {
    testing::HostFixture host;
    host.host.get<Pending>().slot.with([](auto& slot) { slot = FilePayload{"a.docx", "UEs="}; });
    // The first call hands over the name and the Base64 text unchanged, and the second finds
    // nothing left.
    EXPECT_EQ(host.call("take_shared_file", json::object()).value(), (json{{"name", "a.docx"}, {"bytes_b64", "UEs="}}));
    EXPECT_TRUE(host.call("take_shared_file", json::object()).value().is_null());
}

TEST(TakeSharedFile, IsNullWhenTheSlotIsPoisoned) {
    testing::HostFixture host;
    auto& slot = host.host.get<Pending>().slot;
    // The exception leaves the callback after the payload was assigned, so a half-made file is in
    // the slot. The command must answer null and not hand that file out.
    EXPECT_THROW(slot.with([](auto& payload) {
        payload = FilePayload{"half.docx", ""};
        throw std::runtime_error("intake failed while holding the slot");
    }),
                 std::runtime_error);
    const auto reply = host.call("take_shared_file", json::object());
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value().is_null());
}

}  // namespace
}  // namespace kestrium
