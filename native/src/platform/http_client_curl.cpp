/*
 * Runs one blocking HTTP exchange per call, each on its own curl handle, so concurrent calls share
 * only the one-time library set-up. While curl performs the transfer it hands body pieces to a
 * callback, which collects them or passes them to the caller's sink. Afterwards curl's result and
 * the stop flag are turned into an outcome.
 */
#include <curl/curl.h>

#include <mutex>

#include "platform/http_client.h"

namespace kestrium::platform {
namespace {

// Lives on send's stack; curl holds a pointer to it until the transfer ends.
struct Transfer {
    CURL* curl = nullptr;
    const ChunkSink* sink = nullptr;
    std::string collected;
    bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->sink) {
        transfer->collected.append(data, bytes);
        return bytes;
    }
    long status = 0;
    // The status line precedes the body, so the code is already known here.
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!(*transfer->sink)(status, std::string_view(data, bytes))) {
        transfer->stopped = true;
        return 0;  // any other count makes curl abort the transfer
    }
    return bytes;
}

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() {
        // Shared by all clients in the process, so the global set-up runs once even when several
        // are constructed at once.
        static std::once_flag global_init;
        std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    HttpResponse send(const HttpRequest& request, const ChunkSink* sink) override {
        HttpResponse response;
        Transfer transfer;
        transfer.curl = curl_easy_init();
        transfer.sink = sink;
        if (!transfer.curl) return response;

        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) {
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        CURL* curl = transfer.curl;
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method != "GET") {
            // curl does not copy the body, so request must stay unchanged until the transfer ends.
            // The explicit size lets it contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for time-outs, which would be unsuitable with several
        // threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
        // A timeout of zero means no limit to curl.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

        const CURLcode code = curl_easy_perform(curl);
        // Must precede the cleanup, which frees the handle. The status stays 0 if no response
        // arrived.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);

        // Tested before code, because a stop by the sink also makes curl return an error.
        if (transfer.stopped) {
            response.outcome = HttpResponse::Outcome::stopped;
        } else if (code != CURLE_OK) {
            response.outcome = HttpResponse::Outcome::unreachable;
        } else {
            // An HTTP error such as 404 also counts as completed; callers check the status.
            response.outcome = HttpResponse::Outcome::completed;
            response.body = std::move(transfer.collected);
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_system_http_client() { return std::make_unique<CurlHttpClient>(); }

}  // namespace kestrium::platform
