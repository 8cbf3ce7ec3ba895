#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge/host_state.h"
#include "foundation/base64.h"
#include "intake/intake_commands.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

using Status = platform::TextRecognizer::Status;

json images(std::initializer_list<std::string> list) { return {{"imagesB64", json(list)}}; }

struct ScriptedHost {
    explicit ScriptedHost(std::size_t pages_at_once = 2)
        : recognizer(new testing::ScriptedRecognizer),
          host(std::unique_ptr<platform::TextRecognizer>(recognizer), pages_at_once) {}
    testing::ScriptedRecognizer* recognizer;
    testing::HostFixture host;
};

TEST(RecognizeText, ChecksEveryImageBeforeReadingAny) {
    const std::string small = base64::encode("\xff\xd8\xff\xe0 a small image");
    const std::string at_limit = base64::encode(std::string(26'214'400, 'x'));
    const std::string over_limit = base64::encode(std::string(26'214'401, 'x'));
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
    ASSERT_TRUE(scripted.host.call("recognize_text", images({base64::encode("\x89PNG page")})).ok());
    EXPECT_EQ(scripted.recognizer->images(), std::vector<std::string>{"\x89PNG page"});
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
        EXPECT_EQ(scripted.host.call("recognize_text", images({base64::encode("page")})).error(), c.error);
    }
}

TEST(RecognizeText, MoreThanSixtyImagesIsRefusedEvenWhenAllAreValid) {
    ScriptedHost scripted;
    const std::string image = base64::encode("image");
    const auto sixty = scripted.host.call("recognize_text", {{"imagesB64", json(std::vector<std::string>(60, image))}});
    ASSERT_TRUE(sixty.ok()) << sixty.error();
    EXPECT_EQ(sixty.value().size(), 60U);
    const auto sixty_one =
        scripted.host.call("recognize_text", {{"imagesB64", json(std::vector<std::string>(61, image))}});
    EXPECT_EQ(sixty_one.error(), "That's more than 60 pages. Split the document and try again.");
}

// A page being read holds one of the reading slots, and gives it back when done.
TEST(RecognizeText, HoldsAReadingSlotWhileAPageIsRead) {
    ScriptedHost scripted(1);
    scripted.recognizer->held = true;
    auto& slots = scripted.host.host.get<PageReading>().slots;
    std::optional<Result<json>> reply;
    scripted.host.dispatcher->dispatch("recognize_text", images({base64::encode("page")}),
                                       [&reply](Result<Answer> outcome) { reply = testing::as_tree(outcome); });
    scripted.recognizer->wait_until_inside();
    EXPECT_FALSE(slots.try_acquire());
    scripted.recognizer->let_go();
    ASSERT_TRUE(scripted.host.main_thread.run_until([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->ok());
    EXPECT_TRUE(slots.try_acquire());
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
    EXPECT_EQ(host.call("take_shared_file", json::object()).value(), (json{{"name", "a.docx"}, {"bytes_b64", "UEs="}}));
    EXPECT_TRUE(host.call("take_shared_file", json::object()).value().is_null());
}

TEST(TakeSharedFile, IsNullWhenTheSlotIsPoisoned) {
    testing::HostFixture host;
    auto& slot = host.host.get<Pending>().slot;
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
