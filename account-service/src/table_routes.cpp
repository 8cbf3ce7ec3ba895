/*
 * Answers REST reads of the consent records by shaping the rows in memory. read_consent_records
 * first parses select, order, limit, offset and the filters, so a malformed request is refused
 * before the rows are loaded; it then takes the caller's rows and filters, sorts, slices and
 * projects them in that order. Column names in select and order are checked against fixed sets,
 * and other table names get a not-found reply.
 */
#include <algorithm>
#include <set>

#include "consent_ledger.h"
#include "http_replies.h"
#include "request_checks.h"
#include "routes.h"
#include "sessions.h"

namespace kestrium::account {
namespace {

// Names that select and order accept, also handed to the filter reader. The "*" case in
// read_select repeats this list, so a new column must be added in both places and be present in
// the rows from consent_rows.
const std::set<std::string> record_columns = {"id",           "accepted_at", "version", "full_name",
                                              "content_hash", "record_hash", "doc_key"};
const std::set<std::string> ack_columns = {"clause_key", "label"};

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
    // Runs one past the end so the last item is pushed too: "id,acks(a,b)" gives "id" and
    // "acks(a,b)", and empty text gives one empty item.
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
HttpResult<Projection> read_select(const std::string& select) {
    Projection projection;
    // An empty select means "*", which covers the record's own columns but not the embedded clause
    // list; that has to be asked for by name.
    for (const auto& item : split_top_level(select.empty() ? "*" : select)) {
        if (item == "*") {
            projection.columns.insert(projection.columns.end(), {"id", "accepted_at", "version", "full_name",
                                                                 "content_hash", "record_hash", "doc_key"});
        } else if (record_columns.count(item)) {
            projection.columns.push_back(item);
        } else if (item.starts_with("consent_clause_acks(") && item.ends_with(")")) {
            std::vector<std::string> inner;
            // The prefix with its bracket is 20 characters and the closing bracket makes 21:
            // "consent_clause_acks(label)" is 26 long, so this takes 5 characters from position
            // 20, "label". Empty brackets give one empty name, which is refused below.
            for (const auto& column : split_top_level(item.substr(20, item.size() - 21))) {
                if (column == "*") {
                    inner.insert(inner.end(), {"clause_key", "label"});
                } else if (ack_columns.count(column)) {
                    inner.push_back(column);
                } else {
                    return HttpError{400, "42703", "column consent_clause_acks." + column + " does not exist"};
                }
            }
            projection.acks = inner;
        } else {
            return HttpError{400, "42703", "column consent_records." + item + " does not exist"};
        }
    }
    return projection;
}

struct OrderKey {
    std::string column;
    bool descending = false;
};

HttpResult<std::vector<OrderKey>> read_order(const std::string& order) {
    std::vector<OrderKey> keys;
    if (order.empty()) return keys;
    for (const auto& item : split_top_level(order)) {
        OrderKey key;
        std::size_t dot = item.find('.');
        key.column = item.substr(0, dot);
        if (!record_columns.count(key.column)) {
            return HttpError{400, "PGRST100", "column consent_records." + key.column + " does not exist"};
        }
        // Each pass takes the text between two dots. For "version.desc" the dot is at 7, the
        // modifier is "desc" and next is npos, which ends the loop. When asc and desc both appear,
        // the later one wins.
        while (dot != std::string::npos) {
            const std::size_t next = item.find('.', dot + 1);
            const std::string modifier =
                item.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
            if (modifier == "desc")
                key.descending = true;
            else if (modifier == "asc")
                key.descending = false;
            else if (modifier != "nullsfirst" && modifier != "nullslast") {
                return HttpError{400, "PGRST100", "unknown ordering " + modifier};
            }
            dot = next;
        }
        keys.push_back(key);
    }
    return keys;
}

std::optional<std::size_t> read_count(const std::string& text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // At most nine digits keeps the value to 999999999, which fits even a 32-bit unsigned long, so
    // stoul cannot throw. Signs, spaces and empty text are refused.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
    return static_cast<std::size_t>(std::stoul(text));
}

// Every parameter that is not part of the query's shape is a row filter.
HttpResult<std::vector<RowFilter>> read_filters(const httplib::Request& request) {
    static const std::set<std::string> shape = {"select", "order", "limit", "offset"};
    std::vector<RowFilter> filters;
    // A name given twice yields two filters, and a row must pass both.
    for (const auto& [name, value] : request.params) {
        if (shape.count(name)) continue;
        auto filter = read_row_filter("consent_records", name, value, record_columns);
        if (!filter) return filter.failure();
        filters.push_back(std::move(filter).value());
    }
    return filters;
}

bool passes(const json& row, const std::vector<RowFilter>& filters) {
    return std::all_of(filters.begin(), filters.end(), [&](const RowFilter& filter) {
        const json& value = row[filter.column];
        // dump() would put quotes round a string, so strings are compared bare. Other values use
        // their JSON text: the number 3 matches "3" and null matches "null".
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

HttpResult<json> read_consent_records(Service& service, const Call& call) {
    const httplib::Request& request = call.request;
    const auto projection = read_select(request.get_param_value("select"));
    if (!projection) return projection.failure();
    const auto order = read_order(request.get_param_value("order"));
    if (!order) return order.failure();
    // Unset means no limit, which differs from limit=0, a valid request for no rows.
    std::optional<std::size_t> limit;
    if (request.has_param("limit")) {
        limit = read_count(request.get_param_value("limit"));
        if (!limit) return HttpError{400, "PGRST100", "limit must be a whole number"};
    }
    std::size_t offset = 0;
    if (request.has_param("offset")) {
        const auto parsed = read_count(request.get_param_value("offset"));
        if (!parsed) return HttpError{400, "PGRST100", "offset must be a whole number"};
        offset = *parsed;
    }
    const auto filters = read_filters(request);
    if (!filters) return filters.failure();

    // Row access: a caller sees only their own rows, and a two-step user only
    // after the second step; anyone else sees an empty table.
    const Caller* caller = call.identified_caller();
    json rows = json::array();
    if (caller && caller->assurance_met()) {
        rows = service.database->use([&](Connection& c) { return consent_rows(c, caller->user.id); });
    }
    const auto& wanted = *filters;
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const json& row) { return !passes(row, wanted); }),
               rows.end());
    const auto& keys = *order;
    // Keys are tried in turn until one differs, and rows equal on all of them compare false both
    // ways, as the sort requires. Being stable, it keeps the order of consent_rows for ties and
    // when no order was given.
    std::stable_sort(rows.begin(), rows.end(), [&](const json& a, const json& b) {
        for (const auto& key : keys) {
            if (a[key.column] == b[key.column]) continue;
            return key.descending ? b[key.column] < a[key.column] : a[key.column] < b[key.column];
        }
        return false;
    });
    json result = json::array();
    // Offset counts rows that passed the filters: with 5 left, offset 3 and limit 10 give the last
    // two, and an offset past the end gives none. Projecting last lets order and filters use
    // columns that select left out.
    for (std::size_t i = offset; i < rows.size() && (!limit || result.size() < *limit); ++i) {
        result.push_back(project(rows[i], *projection));
    }
    if (request.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos) {
        // Counted after offset and limit, so limit=1 can satisfy a single-object request even when
        // more rows match.
        if (result.size() != 1) {
            return HttpError{406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                             "The result contains " + std::to_string(result.size()) + " rows"};
        }
        return result[0];
    }
    return result;
}

HttpResult<json> unknown_table(Service&, const Call& call) {
    return HttpError{
        404, "PGRST205",
        "Could not find the table 'public." + std::string(call.request.matches[1]) + "' in the schema cache"};
}

}  // namespace

// The pattern route also matches consent_records, so the exact path is listed first. The pattern's
// one capture group is what unknown_table reads as matches[1].
void add_table_routes(httplib::Server& server, Service& service) {
    add_routes(
        server, service, table_area,
        {
            {Method::get, "/rest/v1/consent_records", Access::anyone_identified, Body::none, read_consent_records},
            {Method::get, R"(/rest/v1/([^/]+))", Access::anyone, Body::none, unknown_table},
        });
}

}  // namespace kestrium::account
