#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "foundation/http_client.h"

namespace kestrium::platform {
namespace {

struct Transfer {
    CURL* curl = nullptr;
    const ResponseHandlers* handlers = nullptr;
    std::size_t max_body = 0;
    std::string collected;
    std::vector<std::pair<std::string, std::string>> headers;
    bool too_large = false;
    bool status_delivered = false;
    bool stopped = false;
};

// The status goes out once the final header block is complete (a 1xx block
// is followed by another).
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Keeps the fields of the block under way; a status line starts a new block
// (after a 1xx answer), so only the final block's fields remain.
void note_header_line(Transfer& transfer, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        transfer.headers.clear();
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    transfer.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                  std::string(trimmed(line.substr(colon + 1))));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const bool block_end = bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n');
    if (!block_end) note_header_line(*transfer, std::string_view(data, bytes));
    if (!block_end || transfer->status_delivered || !transfer->handlers) return bytes;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return bytes;
    transfer->status_delivered = true;
    if (transfer->handlers->on_status && !transfer->handlers->on_status(status)) {
        transfer->stopped = true;
        return 0;  // any other count makes curl abort
    }
    return bytes;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->handlers) {
        if (transfer->max_body != 0 && transfer->collected.size() + bytes > transfer->max_body) {
            transfer->too_large = true;
            transfer->stopped = true;
            return 0;
        }
        transfer->collected.append(data, bytes);
        return bytes;
    }
    if (transfer->handlers->on_body && !transfer->handlers->on_body(std::string_view(data, bytes))) {
        transfer->stopped = true;
        return 0;
    }
    return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->handlers->still_wanted()) return 0;
    transfer->stopped = true;
    return 1;
}

#if LIBCURL_VERSION_NUM >= 0x075000
// Called once connected, before the request goes out.
int on_connected(void*, char* primary_ip, char*, int, int) {
    const std::string_view ip(primary_ip ? primary_ip : "");
    const bool loopback = ip.starts_with("127.") || ip == "::1" || ip.starts_with("::ffff:127.");
    return loopback ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}
#endif

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() {
        // The flag is shared by all clients, so curl's global set-up runs once per process, even
        // when clients are created on several threads.
        static std::once_flag global_init;
        std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    HttpResponse send(const HttpRequest& request, const ResponseHandlers* handlers) override {
        HttpResponse response;
        Transfer transfer;
        transfer.curl = curl_easy_init();
        transfer.handlers = handlers;
        transfer.max_body = request.max_body;
        if (!transfer.curl) return response;

        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) {
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        CURL* curl = transfer.curl;
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // Never follow a redirect: the request carries a secret meant for
        // this one address.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        if (request.this_computer_only) {
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
#if LIBCURL_VERSION_NUM >= 0x075000
            curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
#endif
        }
        if (handlers && handlers->still_wanted) {
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        }

        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);

        response.headers = std::move(transfer.headers);
        response.too_large = transfer.too_large;
        if (transfer.stopped) {
            response.outcome = HttpResponse::Outcome::stopped;
        } else if (code != CURLE_OK) {
            response.outcome = HttpResponse::Outcome::unreachable;
        } else {
            // A response without a body completes without a body callback.
            if (handlers && !transfer.status_delivered && handlers->on_status) handlers->on_status(response.status);
            response.outcome = HttpResponse::Outcome::completed;
            response.body = std::move(transfer.collected);
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_system_http_client() { return std::make_unique<CurlHttpClient>(); }

}  // namespace kestrium::platform
