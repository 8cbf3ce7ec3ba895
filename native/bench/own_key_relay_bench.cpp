// The own-key relay against reading the provider stand-in directly, in one
// run: time to the first byte and sustained throughput of a large streamed
// answer. Counters: first_byte_added_ms (relay minus direct) and MB/s.
//
//   build-bench/native/bench/own_key_relay_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "bridge/channel.h"
#include "bridge/host_state.h"
#include "foundation/http_client.h"
#include "ownkey/own_key.h"
#include "platform/credentials.h"
#include "provider/provider_stand_in.h"
#include "stores/secure_store.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kKey = "sk-do-" + std::string(30, 'a');

// Keeps the key in memory: the benchmark measures the relay, not the keyring.
class MemoryCredentials final : public kestrium::platform::CredentialStore {
public:
    // An entry that was never written gives not_found with an empty value, so callers can tell it
    // from a stored empty string.
    Read read(const std::string& service, const std::string& account) override {
        auto found = entries_.find(service + "/" + account);
        if (found == entries_.end()) return {Status::not_found, {}};
        return {Status::ok, found->second};
    }
    Status write(const std::string& service, const std::string& account, const std::string& value) override {
        entries_[service + "/" + account] = value;
        return Status::ok;
    }
    Status remove(const std::string& service, const std::string& account) override {
        // erase returns how many entries went, 0 or 1, so removing the same entry twice gives ok
        // and then not_found.
        return entries_.erase(service + "/" + account) ? Status::ok : Status::not_found;
    }

private:
    std::map<std::string, std::string> entries_;
};

// Everything one run needs, built before its timed loop and reused by each iteration. Members are
// destroyed in reverse order, so the HTTP client goes before the provider it talks to.
struct Setup {
    kestrium::stand_ins::ProviderStandIn provider{{kKey}};
    kestrium::SecureStore store{std::make_unique<MemoryCredentials>(), "bench"};
    kestrium::RelayEndpoints endpoints;
    std::unique_ptr<kestrium::platform::HttpClient> http = kestrium::platform::make_system_http_client();
    kestrium::Cancels cancels;

    explicit Setup(std::size_t bytes) {
        kestrium::stand_ins::ProviderStandIn::Script script;
        // The JSON around the filler takes 46 bytes, so a piece is 65,486 + 46 = 65,532 bytes,
        // just under 64 KiB.
        const std::string piece =
            "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(64 * 1024 - 50, 'x') + "\"}}]}\n\n";
        // Whole pieces only, rounded up: 64 MiB becomes 1,025 pieces, and a request for 1,024
        // bytes still streams one full piece of 65,532.
        for (std::size_t sent = 0; sent < bytes; sent += piece.size()) script.pieces.push_back(piece);
        provider.script(script);
        provider.start();
        endpoints.digitalocean_origin = provider.origin();
        endpoints.digitalocean_key_prefix = "sk-do-";
        endpoints.vercel_key_prefix = "vck_";
        store.write("kt.ownkey.secret", kKey).ok();
        store.write("kt.ownkey.provider", "digitalocean").ok();
    }
};

constexpr const char* kBody = R"({"model":"m","max_tokens":100,"messages":[]})";

void run(benchmark::State& state, bool through_relay) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    Setup setup(bytes);
    double first_byte_ms = 0;
    std::size_t received = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool first = true;
        received = 0;
        // Both paths report through this lambda, so they are timed alike. Only the first call in
        // an iteration adds to first_byte_ms, which sums over the iterations and is averaged at
        // the end.
        const auto arrived = [&](std::size_t size) {
            if (first) {
                first_byte_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                first = false;
            }
            received += size;
        };
        if (through_relay) {
            // The message is taken by value because operator[] on a const JSON object must not be
            // given a missing key; here one without "t" compares as null and is not counted. The
            // sink refers to this iteration's locals, so it must not be called after they are
            // gone.
            auto sink = std::make_shared<const kestrium::Channel::Sink>([&](std::int64_t, kestrium::json message) {
                if (message["t"] == "data") arrived(message["d"].get_ref<const std::string&>().size());
            });
            auto done = kestrium::own_key_complete("bench", kBody, kestrium::Channel(1, sink), setup.store,
                                                   setup.endpoints, *setup.http, setup.cancels);
            if (!done) state.SkipWithError(done.error().c_str());
        } else {
            kestrium::platform::HttpRequest request;
            request.method = "POST";
            request.url = setup.provider.origin() + "/v1/chat/completions";
            request.headers = {{"Authorization", "Bearer " + kKey}, {"Content-Type", "application/json"}};
            request.body = kBody;
            kestrium::platform::ResponseHandlers handlers;
            handlers.on_body = [&](std::string_view piece) {
                arrived(piece.size());
                return true;
            };
            setup.http->send(request, &handlers);
        }
    }
    // received is reset in each iteration and so holds the last one's count; the product is right
    // as long as every iteration receives the same amount.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * received));
    state.counters["first_byte_ms"] = first_byte_ms / static_cast<double>(state.iterations());
}

void BM_ReadStandInDirectly(benchmark::State& state) { run(state, false); }
void BM_ThroughOwnKeyRelay(benchmark::State& state) { run(state, true); }
// Wall time is used because waiting for the stream costs this thread little CPU time, which would
// inflate the throughput.
BENCHMARK(BM_ReadStandInDirectly)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughOwnKeyRelay)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStandInDirectly)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughOwnKeyRelay)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
