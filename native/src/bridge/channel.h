#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/json.h"

namespace kestrium {

// A typed channel the page created and passed as an argument. The host sends
// JSON messages on it, from any thread; they reach the page in send order.
class Channel {
public:
    using Sink = std::function<void(std::int64_t channel_id, json message)>;

    Channel() = default;
    Channel(std::int64_t id, std::shared_ptr<const Sink> sink) : id_(id), sink_(std::move(sink)) {}

    std::int64_t id() const { return id_; }
    void send(json message) const {
        if (sink_ && *sink_) (*sink_)(id_, std::move(message));
    }

private:
    std::int64_t id_ = 0;
    std::shared_ptr<const Sink> sink_;
};

}  // namespace kestrium
