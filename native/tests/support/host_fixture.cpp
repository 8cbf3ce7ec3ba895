#include "support/host_fixture.h"

#include <unistd.h>

#include <atomic>
#include <optional>

#include "app/command_table.h"
#include "bridge/host_state.h"
#include "foundation/http_client.h"
#include "intake/intake_commands.h"
#include "ownkey/relay_endpoints.h"
#include "platform/credentials.h"
#include "stores/exports.h"
#include "stores/matters_store.h"
#include "stores/secure_store.h"
#include "window/window_title.h"

namespace kestrium::testing {

// Runs on whichever thread posts. The count changes under the mutex that run_until waits with, so
// a post can't slip between its check and its sleep.
TestMainThread::TestMainThread(MainQueue& queue) : queue_(queue) {
    queue_.set_waker([this] {
        std::lock_guard lock(mutex_);
        ++posts_;
        woken_.notify_all();
    });
}

HostFixture::HostFixture(std::unique_ptr<platform::TextRecognizer> recognizer, std::size_t pages_at_once) {
    auto scripted_dialogs = std::make_unique<ScriptedDialogs>();
    dialogs = scripted_dialogs.get();
    host.add<platform::Dialogs>(std::move(scripted_dialogs));
    auto recording_opener = std::make_unique<RecordingOpener>();
    opener = recording_opener.get();
    host.add<platform::Opener>(std::move(recording_opener));
    // Tests run in parallel against one keyring: each host keeps its entries
    // under a service name of its own.
    static std::atomic<int> hosts{0};
    const std::string service = "app.kestrium.tests." + std::to_string(::getpid()) + "." + std::to_string(hosts++);
    host.add(std::make_unique<SecureStore>(platform::make_system_credential_store(), service));
    host.add(platform::make_system_http_client());
    host.add(std::make_unique<RelayEndpoints>());
    host.add(std::make_unique<DataFolder>(DataFolder{temp.path() / "data" / "app.kestrium.tests"}));
    host.add(std::make_unique<Pending>());
    host.add(std::make_unique<AllowedProjectFolder>());
    host.add(std::make_unique<Cancels>());
    host.add(std::make_unique<PageReading>(recognizer ? std::move(recognizer) : platform::make_system_text_recognizer(),
                                           pages_at_once));
    host.add(std::make_unique<SavedExports>());
    host.add(std::make_unique<WindowTitle>());
    auto sink = std::make_shared<const Channel::Sink>([this](std::int64_t id, json message) {
        main_queue.post([this, id, message = std::move(message)] { channel_messages.emplace_back(id, message); });
    });
    dispatcher = std::make_unique<Dispatcher>(host, main_queue, sink);
    register_commands(*dispatcher);
}

HostFixture::~HostFixture() {
    // Shut down first, then run what is still queued while the members it uses are alive. The
    // waker goes last because it points into main_thread, which is destroyed before main_queue.
    dispatcher->shutdown();
    main_queue.drain();
    main_queue.set_waker(nullptr);
}

Result<json> as_tree(const Result<Answer>& outcome) {
    if (!outcome) return outcome.failure();
    return outcome.value().tree();
}

Result<json> HostFixture::call(std::string_view command, const json& arguments) {
    std::optional<Result<json>> reply;
    dispatcher->dispatch(command, arguments, [&reply](Result<Answer> outcome) { reply = as_tree(outcome); });
    // Draining comes before the check, so a reply given during dispatch and one posted later both
    // end the wait.
    if (!main_thread.run_until([&] { return reply.has_value(); }))
        return fail("test: no reply from " + std::string(command));
    return std::move(*reply);
}

}  // namespace kestrium::testing
