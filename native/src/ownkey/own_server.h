#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace kestrium {

// A model server the user runs or their firm runs for them (Ollama, LM
// Studio, llama.cpp's server, vLLM, a gateway): anything that speaks the
// chat-completions protocol under "<base>/v1".
struct ServerAddress {
    // "http://127.0.0.1:11434" or "https://models.firm.example/openai": the
    // scheme and host in lower case, no trailing "/" and no "/v1".
    std::string base;
    // On this computer: plain http is allowed there and nothing leaves it.
    bool loopback = false;
    std::string host;  // as in base; an IPv6 literal keeps its brackets
    int port = 0;      // 0 when the address names none
};

// The address as the user typed it, checked: http only to this computer,
// https anywhere else, no user name or password, no query.
Result<ServerAddress> parse_server_address(const std::string& text);

// What the relay keeps about the server besides the optional key: not
// secret, but only the host writes it, so the page cannot point requests
// elsewhere.
struct ServerSettings {
    std::string address;  // a ServerAddress base
    std::string model;    // empty until the user picks one
    // The context length the server reported for the model, when it did.
    std::optional<std::int64_t> context;
};

std::string settings_text(const ServerSettings& settings);
std::optional<ServerSettings> settings_from(const std::string& text);

// What GET /v1/models answered, read as hostile input: ids that are text of
// a sane length, each once, at most `longest_model_list` of them.
struct ListedModel {
    std::string id;
    std::optional<std::int64_t> context;
};
struct ModelList {
    std::vector<ListedModel> models;
    bool more = false;  // the server listed more than we keep
};
constexpr std::size_t longest_model_list = 300;
std::optional<ModelList> parse_model_list(const std::string& body);

// A model id the user may pick: 1 to 256 bytes of UTF-8, no control
// characters.
bool acceptable_model_id(const std::string& id);

// The user-facing texts for a server that did not answer, or answered with
// a failure status; `model` is empty for the model list.
std::string server_unreachable_message(const ServerAddress& address);
std::string server_error_message(const ServerAddress& address, long status, const std::string& body,
                                 const std::string& model);

// A streamed answer that reported a failure after its status (vLLM's and
// llama.cpp's {"error": …} in a data line, a gateway's `event: error`): the
// user-facing text, or nullopt when the stream carries no error.
std::optional<std::string> stream_failure_message(const ServerAddress& address, const std::string& stream,
                                                  const std::string& model);

}  // namespace kestrium
