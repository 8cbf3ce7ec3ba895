#include <gtest/gtest.h>

#include "app/bridge_glue.h"

namespace kestrium {
namespace {

TEST(BridgeGlue, ParsesCallsAndAnswersMalformedOnesThatCarryAnId) {
    auto call = parse_bridge_message(R"({"id":7,"cmd":"parse_docx","args":{"bytesB64":"UEs="}})");
    ASSERT_TRUE(call && call->call);
    EXPECT_EQ(call->call->id, 7);
    EXPECT_EQ(call->call->command, "parse_docx");
    EXPECT_EQ(call->call->arguments, (json{{"bytesB64", "UEs="}}));

    auto no_args = parse_bridge_message(R"({"id":8,"cmd":"take_shared_file"})");
    ASSERT_TRUE(no_args && no_args->call);
    EXPECT_EQ(no_args->call->arguments, json::object());

    auto no_command = parse_bridge_message(R"({"id":9,"args":{}})");
    ASSERT_TRUE(no_command);
    EXPECT_FALSE(no_command->call);
    EXPECT_EQ(no_command->id, 9);
    EXPECT_FALSE(no_command->problem.empty());

    for (const char* unanswerable : {"", "not json", "[1,2]", R"({"cmd":"x"})", R"({"id":"7","cmd":"x"})"}) {
        EXPECT_FALSE(parse_bridge_message(unanswerable)) << unanswerable;
    }
}

TEST(BridgeGlue, RepliesAreScriptLiteralsEvenForHostileText) {
    EXPECT_EQ(reply_script(3, Answer(json{{"a", 1}})), R"(window.__KESTRIUM__.__reply(3,true,{"a":1}))");
    EXPECT_EQ(reply_script(4, fail("That file is larger than 25 MB.")),
              R"(window.__KESTRIUM__.__reply(4,false,"That file is larger than 25 MB."))");
    // Quotes and a closing script tag stay inside the string literal.
    EXPECT_EQ(reply_script(5, Answer(json("\");alert(1);//</script>"))),
              R"(window.__KESTRIUM__.__reply(5,true,"\");alert(1);//</script>"))");
    // Invalid UTF-8 from a user's file is replaced rather than failing the reply.
    EXPECT_EQ(reply_script(6, Answer(json(std::string("a\xff") + "b"))),
              "window.__KESTRIUM__.__reply(6,true,\"a\xEF\xBF\xBD"
              "b\")");
    EXPECT_EQ(channel_script(2, json{{"t", "end"}}), R"(window.__KESTRIUM__.__message(2,{"t":"end"}))");
}

TEST(BridgeGlue, EventsAndSettingsReachThePageAsLiterals) {
    EXPECT_EQ(event_script("shared-file-error", json("a \"b\" </script>")),
              R"(window.__KESTRIUM__.__event("shared-file-error","a \"b\" </script>"))");
    // The settings take the place bridge.js keeps for them; a drift between
    // the two would silently leave the page on the build's defaults.
    const std::string script = bridge_script_with({{"accountServiceUrl", "https://accounts.example.com"}});
    EXPECT_NE(script.find(R"(Object.freeze({"accountServiceUrl":"https://accounts.example.com"}))"), std::string::npos);
    EXPECT_EQ(script.find("/* host settings */"), std::string::npos);
}

}  // namespace
}  // namespace kestrium
