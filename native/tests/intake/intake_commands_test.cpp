#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bridge/host_state.h"
#include "foundation/base64.h"
#include "support/host_fixture.h"

namespace kestrium {
namespace {

constexpr const char* kScanned =
    "This PDF is a scanned image without selectable text. Please use a Word (.docx) file or a text-based PDF.";

json images(std::initializer_list<std::string> list) { return {{"imagesB64", json(list)}}; }

TEST(RecognizeText, ChecksItsInputBeforeRefusing) {
    testing::HostFixture host;
    const std::string small = base64::encode("\xff\xd8\xff\xe0 a small image");
    const std::string at_limit = base64::encode(std::string(26'214'400, 'x'));
    const std::string over_limit = base64::encode(std::string(26'214'401, 'x'));

    const struct {
        const char* name;
        json arguments;
        std::string error;  // empty: succeeds with []
    } cases[] = {
        {"no images", images({}), ""},
        {"one small image", images({small}), kScanned},
        {"exactly 25 MiB", images({at_limit}), kScanned},
        {"one byte over 25 MiB", images({over_limit}), "That page image is too large."},
        {"invalid Base64", images({"not base64!"}), "Could not read that image."},
        {"only the first image is examined", images({small, "not base64!"}), kScanned},
        {"a bad first image fails even with good ones after", images({"Zg=", small}), "Could not read that image."},
    };
    for (const auto& c : cases) {
        const auto reply = host.call("recognize_text", c.arguments);
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
            EXPECT_EQ(reply.value(), json::array()) << c.name;
        } else {
            ASSERT_FALSE(reply.ok()) << c.name;
            EXPECT_EQ(reply.error(), c.error) << c.name;
        }
    }
}

TEST(RecognizeText, MoreThanSixtyImagesIsRefusedEvenWhenAllAreValid) {
    testing::HostFixture host;
    const std::string image = base64::encode("image");
    const auto sixty = host.call("recognize_text", {{"imagesB64", json(std::vector<std::string>(60, image))}});
    EXPECT_EQ(sixty.error(), kScanned);
    const auto sixty_one = host.call("recognize_text", {{"imagesB64", json(std::vector<std::string>(61, image))}});
    EXPECT_EQ(sixty_one.error(), "That's more than 60 pages. Split the document and try again.");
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
