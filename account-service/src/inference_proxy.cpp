// The inference proxy (its caller checked by the functions' route table):
// forwards the completion request to the configured upstream with streaming
// and usage asked for, and passes the event stream through piece by piece as
// it arrives. Request and answer
// bodies are never stored or logged.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "request_checks.h"
#include "routes.h"

namespace kestrium::account {
namespace {

constexpr std::size_t longest_error_body = 64 * 1024;
constexpr std::chrono::seconds longest_stream{900};
// The largest request the app sends is an ask with 400,000 characters of
// attached text plus the thread so far; even with every character escaped
// as six bytes of JSON that stays well below this.
constexpr std::size_t largest_request = 8 * 1024 * 1024;

// One upstream exchange, run on its own thread because the status must be
// known before our response starts, while the body keeps arriving after.
class UpstreamExchange {
public:
    UpstreamExchange(platform::HttpClient& client, platform::HttpRequest request) {
        worker_ = std::thread([this, &client, request = std::move(request)] {
            platform::ResponseHandlers handlers;
            handlers.on_status = [this](long status) {
                std::lock_guard lock(mutex_);
                status_ = status;
                changed_.notify_all();
                return !cancelled_.load();
            };
            handlers.on_body = [this](std::string_view piece) {
                std::lock_guard lock(mutex_);
                if (succeeded()) {
                    pieces_.emplace_back(piece);
                } else if (error_body_.size() < longest_error_body) {
                    error_body_.append(piece.substr(0, longest_error_body - error_body_.size()));
                }
                changed_.notify_all();
                return !cancelled_.load();
            };
            handlers.still_wanted = [this] { return !cancelled_.load(); };
            const auto result = client.send(request, &handlers);
            std::lock_guard lock(mutex_);
            finished_ = true;
            completed_ = result.outcome == platform::HttpResponse::Outcome::completed;
            reached_ = completed_ || status_ != 0;
            changed_.notify_all();
        });
    }
    ~UpstreamExchange() {
        cancel();
        worker_.join();
    }
    UpstreamExchange(const UpstreamExchange&) = delete;
    UpstreamExchange& operator=(const UpstreamExchange&) = delete;

    // The upstream status, or 0 when it could not be reached.
    long wait_for_status() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return status_ != 0 || finished_; });
        return reached_ || status_ != 0 ? status_ : 0;
    }
    std::string wait_for_error_body() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finished_; });
        return error_body_;
    }
    // The next piece of a successful stream; nullopt at its end.
    std::optional<std::string> next_piece() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pieces_.empty() || finished_; });
        if (pieces_.empty()) return std::nullopt;
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }
    // After the last piece: whether the upstream finished its body, rather
    // than breaking off or being stopped.
    bool completed() {
        std::lock_guard lock(mutex_);
        return completed_;
    }
    void cancel() { cancelled_ = true; }

private:
    bool succeeded() const { return status_ >= 200 && status_ <= 299; }

    std::mutex mutex_;
    std::condition_variable changed_;
    long status_ = 0;
    bool finished_ = false;
    bool reached_ = false;
    bool completed_ = false;
    std::deque<std::string> pieces_;
    std::string error_body_;
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};

// What goes upstream: the client's request without our own meta fields, with
// streaming and usage always asked for, naming the model the operator serves
// for the catalogue id the app asked for.
json upstream_body(const json& body, const std::string& model) {
    json forwarded = body;
    forwarded["model"] = model;
    for (const char* own : {"matter", "feature", "run_id", "app_build", "affinity_id", "stream", "stream_options"}) {
        forwarded.erase(own);
    }
    forwarded["stream"] = true;
    forwarded["stream_options"] = {{"include_usage", true}};
    return forwarded;
}

bool has_response_limit(const json& body) {
    const json limit = body.value("max_tokens", json());
    return limit.is_number_integer() && limit.get<std::int64_t>() > 0;
}

}  // namespace

HttpResult<Answered> forward_inference(Service& service, const Call& call, httplib::Response& response) {
    if (service.config.upstream_url.empty()) {
        return function_error(503, "No AI provider is configured for this service.");
    }
    if (call.request.body.size() > largest_request) {
        return function_error(413, "The request is larger than the 8 MiB the service accepts.");
    }
    const auto body = read_json_object(call.request.body);
    if (!body) return body.failure();
    if (!has_response_limit(*body)) {
        return function_error(400, "A response size limit is required for every request (COST-001).");
    }
    if (!body->value("model", json()).is_string() || !body->value("messages", json()).is_array()) {
        return function_error(400, "A request needs a model and messages.");
    }
    const auto model = upstream_model(service.config, (*body)["model"].get<std::string>());
    if (!model) return function_error(404, "This service does not serve that model.");
    const auto forwarded = upstream_body(*body, *model);

    platform::HttpRequest upstream;
    upstream.method = "POST";
    upstream.url = service.config.upstream_url;
    upstream.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (!service.config.upstream_key.empty()) {
        upstream.headers.emplace_back("Authorization", "Bearer " + service.config.upstream_key);
    }
    upstream.body = forwarded.dump();
    upstream.timeout = longest_stream;

    auto exchange = std::make_shared<UpstreamExchange>(*service.upstream, std::move(upstream));
    const long status = exchange->wait_for_status();
    if (status == 0) return function_error(502, "The AI provider could not be reached.");
    if (status < 200 || status > 299) {
        response.status = static_cast<int>(status);
        response.set_content(exchange->wait_for_error_body(), "application/json");
        return Answered{};
    }
    response.status = 200;
    response.set_header("Cache-Control", "no-cache");
    response.set_chunked_content_provider(
        "text/event-stream",
        [exchange](std::size_t, httplib::DataSink& sink) {
            const auto piece = exchange->next_piece();
            if (!piece) {
                // Ending a cut stream cleanly would pass a truncated answer
                // off as whole; breaking off ours instead (no closing chunk)
                // makes the client see a failed transfer.
                if (!exchange->completed()) return false;
                sink.done();
                return true;
            }
            if (sink.write(piece->data(), piece->size())) return true;
            exchange->cancel();  // the client went away
            return false;
        },
        [exchange](bool) { exchange->cancel(); });
    return Answered{};
}

}  // namespace kestrium::account
