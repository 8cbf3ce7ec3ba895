#include <algorithm>
#include <set>
#include <variant>

#include "consent_ledger.h"
#include "http_replies.h"
#include "request_checks.h"
#include "routes.h"
#include "sessions.h"

namespace kestrium::account {
namespace {

using httplib::Request;
using httplib::Response;

const std::set<std::string> record_columns = {"id",           "accepted_at", "version", "full_name",
                                               "content_hash", "record_hash", "doc_key"};
const std::set<std::string> ack_columns = {"clause_key", "label"};

void reply_query_error(Response& response, int status, const std::string& code, const std::string& message) {
    reply_json(response, status, {{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}});
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Splits at commas outside parentheses.
std::vector<std::string> split_top_level(std::string_view text) {
    std::vector<std::string> items;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (text[i] == ',' && depth == 0)) {
            items.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            --depth;
        }
    }
    return items;
}

struct Projection {
    std::vector<std::string> columns;
    std::optional<std::vector<std::string>> acks;  // the embedded list's columns
};

// The select parameter, checked against the known columns; no part of it
// ever reaches SQL.
std::variant<Projection, std::string> read_select(const std::string& select) {
    Projection projection;
    for (const auto& item : split_top_level(select.empty() ? "*" : select)) {
        if (item == "*") {
            projection.columns.insert(projection.columns.end(), {"id", "accepted_at", "version", "full_name",
                                                                 "content_hash", "record_hash", "doc_key"});
        } else if (record_columns.count(item)) {
            projection.columns.push_back(item);
        } else if (item.starts_with("consent_clause_acks(") && item.ends_with(")")) {
            std::vector<std::string> inner;
            for (const auto& column : split_top_level(item.substr(20, item.size() - 21))) {
                if (column == "*") {
                    inner.insert(inner.end(), {"clause_key", "label"});
                } else if (ack_columns.count(column)) {
                    inner.push_back(column);
                } else {
                    return "column consent_clause_acks." + column + " does not exist";
                }
            }
            projection.acks = inner;
        } else {
            return "column consent_records." + item + " does not exist";
        }
    }
    return projection;
}

struct OrderKey {
    std::string column;
    bool descending = false;
};

std::variant<std::vector<OrderKey>, std::string> read_order(const std::string& order) {
    std::vector<OrderKey> keys;
    if (order.empty()) return keys;
    for (const auto& item : split_top_level(order)) {
        OrderKey key;
        std::size_t dot = item.find('.');
        key.column = item.substr(0, dot);
        if (!record_columns.count(key.column)) return "column consent_records." + key.column + " does not exist";
        while (dot != std::string::npos) {
            const std::size_t next = item.find('.', dot + 1);
            const std::string modifier = item.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
            if (modifier == "desc") key.descending = true;
            else if (modifier == "asc") key.descending = false;
            else if (modifier != "nullsfirst" && modifier != "nullslast") return "unknown ordering " + modifier;
            dot = next;
        }
        keys.push_back(key);
    }
    return keys;
}

std::optional<std::size_t> read_count(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
    return static_cast<std::size_t>(std::stoul(text));
}

// Every parameter that is not part of the query's shape is a row filter.
std::variant<std::vector<RowFilter>, QueryError> read_filters(const Request& request) {
    static const std::set<std::string> shape = {"select", "order", "limit", "offset"};
    std::vector<RowFilter> filters;
    for (const auto& [name, value] : request.params) {
        if (shape.count(name)) continue;
        auto filter = read_row_filter("consent_records", name, value, record_columns);
        if (auto* error = std::get_if<QueryError>(&filter)) return std::move(*error);
        filters.push_back(std::get<RowFilter>(std::move(filter)));
    }
    return filters;
}

bool passes(const json& row, const std::vector<RowFilter>& filters) {
    return std::all_of(filters.begin(), filters.end(), [&](const RowFilter& filter) {
        const json& value = row[filter.column];
        return value.is_string() ? value.get<std::string>() == filter.value : value.dump() == filter.value;
    });
}

json project(const json& row, const Projection& projection) {
    json out = json::object();
    for (const auto& column : projection.columns) out[column] = row[column];
    if (projection.acks) {
        json acks = json::array();
        for (const auto& ack : row["consent_clause_acks"]) {
            json item = json::object();
            for (const auto& column : *projection.acks) item[column] = ack[column];
            acks.push_back(item);
        }
        out["consent_clause_acks"] = acks;
    }
    return out;
}

void read_consent_records(Service& service, const Request& request, Response& response) {
    const auto projection = read_select(request.get_param_value("select"));
    if (const auto* error = std::get_if<std::string>(&projection)) return reply_query_error(response, 400, "42703", *error);
    const auto order = read_order(request.get_param_value("order"));
    if (const auto* error = std::get_if<std::string>(&order)) return reply_query_error(response, 400, "PGRST100", *error);
    std::optional<std::size_t> limit;
    if (request.has_param("limit")) {
        limit = read_count(request.get_param_value("limit"));
        if (!limit) return reply_query_error(response, 400, "PGRST100", "limit must be a whole number");
    }
    std::size_t offset = 0;
    if (request.has_param("offset")) {
        const auto parsed = read_count(request.get_param_value("offset"));
        if (!parsed) return reply_query_error(response, 400, "PGRST100", "offset must be a whole number");
        offset = *parsed;
    }
    const auto filters = read_filters(request);
    if (const auto* error = std::get_if<QueryError>(&filters)) return reply_query_error(response, 400, error->code, error->message);

    // Row access: a caller sees only their own rows, and a two-step user only
    // after the second step; anyone else sees an empty table.
    const auto caller = authenticate(service, request);
    json rows = json::array();
    if (caller && caller->assurance_met()) {
        rows = service.database->use([&](Connection& c) { return consent_rows(c, caller->user.id); });
    }
    const auto& wanted = std::get<std::vector<RowFilter>>(filters);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const json& row) { return !passes(row, wanted); }), rows.end());
    const auto& keys = std::get<std::vector<OrderKey>>(order);
    std::stable_sort(rows.begin(), rows.end(), [&](const json& a, const json& b) {
        for (const auto& key : keys) {
            if (a[key.column] == b[key.column]) continue;
            return key.descending ? b[key.column] < a[key.column] : a[key.column] < b[key.column];
        }
        return false;
    });
    json result = json::array();
    for (std::size_t i = offset; i < rows.size() && (!limit || result.size() < *limit); ++i) {
        result.push_back(project(rows[i], std::get<Projection>(projection)));
    }
    if (request.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos) {
        if (result.size() != 1) {
            return reply_json(response, 406,
                              {{"code", "PGRST116"},
                               {"message", "JSON object requested, multiple (or no) rows returned"},
                               {"details", "The result contains " + std::to_string(result.size()) + " rows"},
                               {"hint", nullptr}});
        }
        return reply_json(response, 200, result[0]);
    }
    reply_json(response, 200, result);
}

void unknown_table(Service&, const Request& request, Response& response) {
    reply_query_error(response, 404, "PGRST205",
                      "Could not find the table 'public." + std::string(request.matches[1]) + "' in the schema cache");
}

}  // namespace

void add_table_routes(httplib::Server& server, Service& service) {
    server.Get("/rest/v1/consent_records", bind_handler(service, read_consent_records));
    server.Get(R"(/rest/v1/([^/]+))", bind_handler(service, unknown_table));
}

}  // namespace kestrium::account
