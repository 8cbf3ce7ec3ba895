/*
 * Checks consent requests and keeps them as a chain of hashed records for each user. A body goes
 * through read_consent_request first; record_consent relies on its checks and appends the record
 * with its clause texts, and consent_rows reads the ledger back in order. take_consent_copy
 * separately limits how many copies are mailed to a user. Both writers lock the user inside a
 * transaction, so that what they read still holds when they insert.
 */
#include "consent_ledger.h"

#include <algorithm>
#include <map>

#include "crypto.h"
#include "password_rules.h"

namespace kestrium::account {
namespace {

// Maps a version to its clauses as pairs of key and text, built on first use and never changed
// afterwards. The texts are copied into the stored acknowledgments, so new wording needs a new
// version name; edited in place, one version would stand for two different texts.
const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& known_versions() {
    static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> versions = {
        {"v2.0-2026-10-18",
         {{"K1",
           "I understand AI output can be wrong, fabricated, or incomplete, and I must independently verify "
           "everything before relying on it."},
          {"K2",
           "Kestrium is not a law firm, medical practice, lawyer, or doctor, and gives me no legal or medical "
           "advice; using it creates no professional relationship."},
          {"K3",
           "Kestrium is a tool and a gateway only, and the Company takes no responsibility for AI output or for "
           "what I do with it."},
          {"K4", "I assume all risk of using Kestrium and any AI model accessed through it."},
          {"K5", "The Software is provided \u201cAS IS,\u201d with no warranties of any kind."},
          {"K6", "The Company's liability is limited as stated in the Terms (and is $0 in bring-your-own-key mode)."},
          {"K7", "I will indemnify the Company as stated in the Terms."},
          {"K8",
           "I remain solely responsible for my own professional, ethical, confidentiality, privilege, and "
           "licensing obligations, and for ensuring I am permitted to process my files and any client or "
           "patient data through the Software and any AI provider."}}},
    };
    return versions;
}

// The length is that of a SHA-256 digest, 32 bytes at two digits each. Upper-case digits are
// refused, so equal digests are also equal as text.
bool is_lower_hex_digest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Returns a copy. The empty list doubles as the sign for an unknown version, so a known version
// must have at least one clause.
std::vector<std::pair<std::string, std::string>> clause_texts(const std::string& version) {
    const auto found = known_versions().find(version);
    return found == known_versions().end() ? std::vector<std::pair<std::string, std::string>>{} : found->second;
}

// Expects a JSON object, since value() throws on other types. Checks run in order and the first
// failure is the one reported; the version comes before the clauses because their keys are looked
// up in its texts.
HttpResult<ConsentRequest> read_consent_request(const json& body) {
    ConsentRequest request;
    // The member is tested through value(), which yields null when it is absent, before body[...]
    // reads it; indexing a const object with a missing key is undefined. A missing or non-text
    // member becomes empty text and is refused below.
    request.doc_key = body.value("doc_key", json()).is_string() ? body["doc_key"].get<std::string>() : "";
    if (request.doc_key != "terms") return bad_request("doc_key must be \"terms\".");
    request.version = body.value("version", json()).is_string() ? body["version"].get<std::string>() : "";
    const auto texts = clause_texts(request.version);
    if (texts.empty()) return bad_request("That acknowledgments version is not known.");
    request.full_name =
        body.value("full_name", json()).is_string() ? trimmed(body["full_name"].get<std::string>()) : "";
    // Measured after trimming, so "  Al  " counts as two characters and is refused.
    if (character_count(request.full_name) < 3 || character_count(request.full_name) > 200) {
        return bad_request("full_name must be 3 to 200 characters.");
    }
    const json keys = body.value("clause_keys", json());
    if (!keys.is_array() || keys.empty()) return bad_request("clause_keys must list the acknowledged clauses.");
    for (const auto& key : keys) {
        if (!key.is_string()) return bad_request("clause_keys must be texts.");
        const std::string name = key.get<std::string>();
        const bool known =
            std::any_of(texts.begin(), texts.end(), [&](const auto& text) { return text.first == name; });
        if (!known) return bad_request("Unknown clause " + name + ".");
        // Repeats are dropped and the order of first mention is kept: K2, K1, K2 becomes K2, K1.
        // That order also enters the record hash.
        if (std::find(request.clause_keys.begin(), request.clause_keys.end(), name) == request.clause_keys.end()) {
            request.clause_keys.push_back(name);
        }
    }
    request.content_hash =
        body.value("content_hash", json()).is_string() ? body["content_hash"].get<std::string>() : "";
    // The client sends an empty hash where hashing is unavailable.
    if (!request.content_hash.empty() && !is_lower_hex_digest(request.content_hash)) {
        return bad_request("content_hash must be 64 lower-case hex digits.");
    }
    return request;
}

// The request must have passed read_consent_request, because the clause lookup below relies on
// known keys.
std::string record_consent(Connection& connection, const std::string& user_id, const ConsentRequest& request,
                           const std::string& accepted_at) {
    return connection.transaction([&] {
        // The chain stays one line: this user's records are appended one at
        // a time across every instance, each after the one it reads as last.
        connection.lock_user(user_id);
        auto last = connection.prepare(
            "SELECT ledger_position, record_hash FROM consent_records WHERE user_id = ? ORDER BY ledger_position DESC "
            "LIMIT 1");
        last.bind_all(user_id);
        const bool has_previous = last.step();
        // Positions start at 1 and rise by one, so a record after position 7 gets 8.
        const std::int64_t position = has_previous ? last.integer(0) + 1 : 1;
        // The first record has no predecessor, so a fixed filler as long as a hex digest takes its
        // place.
        const std::string previous_hash = has_previous ? last.text(1) : std::string(64, '0');
        const std::string id = random_uuid();
        // Everything in this object enters the hash. Renaming, adding or removing a member changes
        // the hashed text, and a recalculation has to rebuild it exactly. The clause labels are
        // not part of it; version and keys stand for them.
        json content = {{"id", id},
                        {"position", position},
                        {"doc_key", request.doc_key},
                        {"accepted_at", accepted_at},
                        {"version", request.version},
                        {"full_name", request.full_name},
                        {"clause_keys", request.clause_keys},
                        {"content_hash", request.content_hash}};
        // Because the previous hash is part of the input, changing record 2 changes its hash,
        // which then no longer fits the one record 3 was built on.
        const std::string record_hash = hex(sha256(previous_hash + "\n" + content.dump()));
        connection
            .prepare(
                "INSERT INTO consent_records (id, user_id, ledger_position, doc_key, accepted_at, version, "
                "full_name, content_hash, record_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind_all(id, user_id, position, request.doc_key, accepted_at, request.version, request.full_name,
                      request.content_hash, record_hash)
            .run();
        const auto texts = clause_texts(request.version);
        for (const auto& key : request.clause_keys) {
            const auto text = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == key; });
            // The wording is stored with the key, so the record shows what was acknowledged
            // without consulting the table in the code. The lookup finds a match because the keys
            // were checked against this same version.
            connection.prepare("INSERT INTO consent_clause_acks (record_id, clause_key, label) VALUES (?, ?, ?)")
                .bind_all(id, key, text->second)
                .run();
        }
        return id;
    });
}

bool take_consent_copy(Connection& connection, const std::string& user_id, std::int64_t since, int most,
                       std::int64_t now) {
    return connection.transaction([&] {
        // Keeps the count and the insert together for this user; without the lock, two requests
        // could both see one place left and both take it.
        connection.lock_user(user_id);
        auto sent = connection.prepare("SELECT COUNT(*) FROM consent_copies WHERE user_id = ? AND sent_at >= ?");
        sent.bind_all(user_id, since);
        // With most at 3, two earlier copies let this one be counted, while three return false and
        // add no row. A copy sent exactly at since is included.
        if (sent.step() && sent.integer(0) >= most) return false;
        connection.prepare("INSERT INTO consent_copies (user_id, sent_at) VALUES (?, ?)").bind_all(user_id, now).run();
        return true;
    });
}

// Returns an empty array for a user without records, and otherwise lists the oldest record first.
json consent_rows(Connection& connection, const std::string& user_id) {
    json rows = json::array();
    auto records = connection.prepare(
        "SELECT id, accepted_at, version, full_name, content_hash, record_hash, doc_key FROM consent_records WHERE "
        "user_id = ? ORDER BY ledger_position");
    records.bind_all(user_id);
    while (records.step()) {
        json acks = json::array();
        // A separate query for each record; it runs while the outer statement is still being
        // stepped, so it needs a statement of its own.
        auto clauses = connection.prepare("SELECT clause_key, label FROM consent_clause_acks WHERE record_id = ?");
        clauses.bind_all(records.text(0));
        while (clauses.step()) acks.push_back({{"clause_key", clauses.text(0)}, {"label", clauses.text(1)}});
        // The numbers follow the column order of the SELECT above, where doc_key comes last as 6.
        // Change both together.
        rows.push_back({{"id", records.text(0)},
                        {"accepted_at", records.text(1)},
                        {"version", records.text(2)},
                        {"full_name", records.text(3)},
                        {"content_hash", records.text(4)},
                        {"record_hash", records.text(5)},
                        {"doc_key", records.text(6)},
                        {"consent_clause_acks", acks}});
    }
    return rows;
}

}  // namespace kestrium::account
