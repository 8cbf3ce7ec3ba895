#pragma once

#include <string>

#include "bridge/channel.h"
#include "bridge/host_state.h"
#include "foundation/http_client.h"
#include "foundation/json.h"
#include "foundation/result.h"
#include "ownkey/own_server.h"
#include "ownkey/relay_endpoints.h"
#include "stores/secure_store.h"

namespace kestrium {

// The user's own AI provider key: stored in the credential store, tested,
// and used to stream completions to the page without the key ever entering
// it.
Result<json> set_own_key(const std::string& provider, const std::string& key, SecureStore& store,
                         RelayEndpoints& endpoints);
Result<json> clear_own_key(SecureStore& store);
Result<json> get_own_key_status(SecureStore& store);
Result<json> check_own_key(SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http);
Result<json> own_key_complete(const std::string& request_id, const std::string& body, const Channel& on_event,
                              SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http,
                              Cancels& cancels);
Result<json> own_key_cancel(const std::string& request_id, Cancels& cancels);

// The third choice: a model server the user names by its address, with an
// optional key, and one of the models it lists.
Result<json> set_own_server(const std::string& address, const std::string& key, SecureStore& store);
Result<json> list_own_server_models(SecureStore& store, platform::HttpClient& http);
Result<json> set_own_server_model(const std::string& model, SecureStore& store);
// The user leaves the sheet without confirming a server: the one being tried
// goes, and whatever a picked server replaced comes back.
Result<json> drop_own_server(SecureStore& store);

enum class Provider { digitalocean, vercel, own_server };

// The page's chat-completion body made safe to send, the one place it is
// shaped for the user's own provider: streaming with usage, max_tokens
// checked, the proxy's affinity_id dropped, and for Vercel zero data
// retention forced and other providers' credentials removed. Keys come out
// in byte order.
Result<std::string> prepare_completion_body(const std::string& body, Provider provider);
// For the user's own model server: the same, with the chosen model for
// every request and max_tokens kept within the context the server reported.
Result<std::string> prepare_server_body(const std::string& body, const ServerSettings& server);

// The user-facing text for a provider's non-2xx answer.
std::string provider_error_message(Provider provider, long status, const std::string& body);

}  // namespace kestrium
