#pragma once

#include <string>

#include "foundation/http_client.h"
#include "foundation/json.h"
#include "foundation/result.h"
#include "ownkey/relay_endpoints.h"
#include "stores/secure_store.h"

namespace kestrium {

// The user's CourtListener token, kept in the credential store, and the
// relay that adds it to requests for CourtListener's addresses only.
Result<json> set_courtlistener_token(const std::string& token, SecureStore& store);
Result<json> clear_courtlistener_token(SecureStore& store);
Result<json> get_courtlistener_status(SecureStore& store);
// The origin the relay admits, so the page builds its addresses (and the
// links it opens) for the same service the relay was pointed at.
Result<json> get_courtlistener_origin(RelayEndpoints& endpoints);
Result<json> validate_courtlistener_token(SecureStore& store, RelayEndpoints& endpoints, platform::HttpClient& http);
Result<json> courtlistener_get(const std::string& url, SecureStore& store, RelayEndpoints& endpoints,
                               platform::HttpClient& http);
Result<json> courtlistener_post(const std::string& url, const std::string& body, SecureStore& store,
                                RelayEndpoints& endpoints, platform::HttpClient& http);

}  // namespace kestrium
