#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "foundation/json.h"
#include "http_error.h"

namespace kestrium::account {

struct ConsentRequest {
    std::string doc_key;
    std::string version;
    std::string full_name;
    std::vector<std::string> clause_keys;
    std::string content_hash;
};

// The acknowledgment texts of a version, by clause key; empty for a version
// the service does not know.
std::vector<std::pair<std::string, std::string>> clause_texts(const std::string& version);

// Checks a record-consent body; the refusal names what is wrong.
HttpResult<ConsentRequest> read_consent_request(const json& body);

// Appends the record to the user's ledger: its hash chains the previous
// record's hash with this record's content. Returns the record id.
std::string record_consent(Connection& connection, const std::string& user_id, const ConsentRequest& request,
                           const std::string& accepted_at);

// Counts a copy mailed at `now` unless `most` were mailed since `since`.
bool take_consent_copy(Connection& connection, const std::string& user_id, std::int64_t since, int most,
                       std::int64_t now);

// Every record of the user with its acknowledgments, as table rows with all
// columns and the embedded consent_clause_acks list.
json consent_rows(Connection& connection, const std::string& user_id);

}  // namespace kestrium::account
