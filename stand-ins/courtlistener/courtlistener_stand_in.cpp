/*
 * Answers case searches and citation lookups over HTTP from two fixed JSON tables. The constructor
 * registers the routes; an API request first passes through admit, which records it and may refuse
 * it, and only then is a body built from the tables. The throttle and redirect settings and the
 * record of requests are shared between the server's threads and the test, guarded by one mutex.
 * The methods that touch them take that mutex themselves, so none of them may call another while
 * holding it.
 */
#include "courtlistener/courtlistener_stand_in.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestrium::stand_ins {
namespace {

using nlohmann::json;

// Opinions of U.S. courts (public records), with the fields the research
// screen reads.
const json& cases() {
    // Parsed once, on first use; C++ makes that initialisation thread-safe, and the table is const
    // afterwards, so handlers read it without a lock. Hadley v. Baxendale has no citation and an
    // empty court_id: no lookup can find it, and a search finds it only without a court filter.
    static const json all = json::parse(R"([
      {"caseName": "Hawkins v. McGee", "citation": ["84 N.H. 114", "146 A. 641"], "court": "Supreme Court of New Hampshire",
       "court_id": "nh", "dateFiled": "1929-06-04", "absolute_url": "/opinion/3566541/hawkins-v-mcgee/", "cluster_id": 3566541,
       "snippet": "The measure of damages for breach of a warranty of a <mark>perfect hand</mark> is the difference in value."},
      {"caseName": "Lucy v. Zehmer", "citation": ["196 Va. 493", "84 S.E.2d 516"], "court": "Supreme Court of Virginia",
       "court_id": "va", "dateFiled": "1954-11-22", "absolute_url": "/opinion/1172603/lucy-v-zehmer/", "cluster_id": 1172603,
       "snippet": "A person cannot set up that he was merely jesting when his conduct and words would warrant a reasonable person in believing that he intended a real <mark>agreement</mark>."},
      {"caseName": "Jacob & Youngs, Inc. v. Kent", "citation": ["230 N.Y. 239", "129 N.E. 889"], "court": "Court of Appeals of New York",
       "court_id": "ny", "dateFiled": "1921-01-25", "absolute_url": "/opinion/3604015/jacob-youngs-inc-v-kent/", "cluster_id": 3604015,
       "snippet": "An omission, both trivial and innocent, will sometimes be atoned for by allowance of the resulting <mark>damage</mark>."},
      {"caseName": "Marbury v. Madison", "citation": ["5 U.S. 137", "2 L. Ed. 60"], "court": "Supreme Court of the United States",
       "court_id": "scotus", "dateFiled": "1803-02-24", "absolute_url": "/opinion/84759/marbury-v-madison/", "cluster_id": 84759,
       "snippet": "It is emphatically the province and duty of the judicial department to say what the <mark>law</mark> is."},
      {"caseName": "Hadley v. Baxendale", "citation": [], "court": "Court of Exchequer", "court_id": "", "dateFiled": "1854-02-23",
       "absolute_url": "/opinion/0/hadley-v-baxendale/", "cluster_id": 0,
       "snippet": "Damages for breach of <mark>contract</mark> are those arising naturally or contemplated by both parties."}
    ])");
    return all;
}

// Two made-up decisions printed on the same page, so a lookup can answer
// that a citation fits more than one case.
const json& same_page() {
    // Only lookup reads this table, so these cases never turn up in search results. They have no
    // dateFiled, which lookup has to allow for.
    static const json all = json::parse(R"([
      {"caseName": "Alder v. Birch", "citation": ["100 F.3d 1000"], "absolute_url": "/opinion/9000001/alder-v-birch/", "cluster_id": 9000001},
      {"caseName": "Birch v. Alder", "citation": ["100 F.3d 1000"], "absolute_url": "/opinion/9000002/birch-v-alder/", "cluster_id": 9000002}
    ])");
    return all;
}

// The reporters this stand-in knows; a citation in any other is answered as
// CourtListener answers an unknown reporter (400).
bool known_reporter(const std::string& citation) {
    // A new case in the tables needs its reporter here as well; otherwise lookup answers 400 even
    // though it found the case.
    static const std::vector<std::string> reporters = {
        "U.S.",  "S. Ct.",   "L. Ed.",      "L. Ed. 2d",   "F.",   "F.2d", "F.3d",
        "F.4th", "F. Supp.", "F. Supp. 2d", "F. Supp. 3d", "A.",   "A.2d", "A.3d",
        "N.E.",  "N.E.2d",   "S.E.",        "S.E.2d",      "N.Y.", "N.H.", "Va."};
    const auto first = citation.find(' ');
    const auto last = citation.rfind(' ');
    // At least two separate spaces are needed, around the reporter. In "2 L. Ed. 60" they are at 1
    // and 8, so the text between is "L. Ed."; inner spaces survive. "Va. 493" has one space and is
    // refused.
    if (first == std::string::npos || last <= first) return false;
    const std::string reporter = citation.substr(first + 1, last - first - 1);
    return std::find(reporters.begin(), reporters.end(), reporter) != reporters.end();
}

// UTC with milliseconds, as CourtListener writes times.
std::string iso_time(std::chrono::system_clock::time_point when) {
    // The remainder is the part of the second that strftime cannot print: 1700000000123 ms leaves
    // 123, written as ".123Z", and 7 is padded to ".007Z".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // strftime returns the length without the terminator, so the milliseconds overwrite that
    // terminator and continue the same string.
    std::snprintf(text + length, sizeof text - length, ".%03lldZ", static_cast<long long>(millis));
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    // Without this check, blank text would pass npos to substr as the start, which throws.
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// A case matches when each query word occurs somewhere in its name or snippet, in whatever order
// and regardless of case. Words match as substrings, so "contra" finds "contract". The court must
// equal court_id exactly; an empty one means no filter.
json search(const std::string& query, const std::string& court) {
    std::vector<std::string> words;
    std::istringstream in(lower(query));
    for (std::string word; in >> word;) words.push_back(word);
    json results = json::array();
    for (const auto& item : cases()) {
        if (!court.empty() && item["court_id"] != court) continue;
        const std::string text = lower(item["caseName"].get<std::string>() + " " + item["snippet"].get<std::string>());
        // all_of is true for an empty list, so a blank query returns every case of the chosen
        // court.
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& w) { return text.find(w) != std::string::npos; })) {
            json result = item;
            result["opinions"] = json::array({{{"snippet", item["snippet"]}}});
            results.push_back(result);
        }
    }
    // All matches fit on one page, hence the null next and previous.
    return json{{"count", results.size()}, {"next", nullptr}, {"previous", nullptr}, {"results", results}};
}

// Treats each line as one citation and gives each non-blank line its own answer with its own
// status; the HTTP response itself stays 200.
json lookup(const std::string& text) {
    json answers = json::array();
    std::istringstream lines(text);
    std::size_t offset = 0;
    // The offset advances in the loop header so that blank lines skipped by continue still count;
    // the 1 is the newline getline removed. For "84 N.H. 114\n5 U.S. 137" the answers span 0 to 11
    // and 12 to 22.
    for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
        const std::string citation = trim(line);
        if (citation.empty()) continue;
        json clusters = json::array();
        for (const json* list : {&cases(), &same_page()}) {
            for (const auto& item : *list) {
                for (const auto& own : item["citation"]) {
                    // The comparison is exact, including case, spacing and full stops.
                    if (own != citation) continue;
                    clusters.push_back({{"id", item["cluster_id"]},
                                        {"case_name", item["caseName"]},
                                        {"citations", item["citation"]},
                                        {"absolute_url", item["absolute_url"]},
                                        {"date_filed", item.value("dateFiled", "")}});
                }
            }
        }
        const bool known = known_reporter(citation);
        // "84 N.H. 114" fits one case (200), "100 F.3d 1000" fits two (300), "1 U.S. 1" has a
        // known reporter but no case (404), and "1 Foo 2" has an unknown reporter (400). The
        // reporter is judged first.
        const int status = !known ? 400 : clusters.empty() ? 404 : clusters.size() > 1 ? 300 : 200;
        const char* message = status == 400 ? "Invalid reporter." : status == 404 ? "Citation not found." : "";
        answers.push_back({{"citation", citation},
                           {"normalized_citations", known ? json::array({citation}) : json::array()},
                           {"start_index", offset},
                           {"end_index", offset + line.size()},
                           {"status", status},
                           {"error_message", message},
                           {"clusters", clusters}});
    }
    return answers;
}

}  // namespace

CourtListenerStandIn::CourtListenerStandIn(std::string token) : token_(std::move(token)) {
    auto& routes = server_.routes();
    routes.Get("/api/rest/v4/courts/", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admit(request, response)) return;
        response.set_content(
            R"({"count":3,"next":null,"previous":null,"results":[{"id":"scotus","full_name":"Supreme Court of the United States"}]})",
            "application/json");
    });
    routes.Get("/api/rest/v4/search/", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admit(request, response)) return;
        response.set_content(search(request.get_param_value("q"), request.get_param_value("court")).dump(),
                             "application/json");
    });
    // A control route, so it skips admit: it needs no token, is not recorded and works even while
    // requests are being throttled. atoi turns a missing number into 0, so leaving out requests
    // ends the throttling.
    routes.Post("/stand-in/throttle", [this](const httplib::Request& request, httplib::Response& response) {
        throttle(std::atoi(request.get_param_value("requests").c_str()),
                 std::chrono::seconds(std::atoi(request.get_param_value("seconds").c_str())));
        response.set_content("{}", "application/json");
    });
    routes.Post("/api/rest/v4/citation-lookup/", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admit(request, response)) return;
        response.set_content(lookup(request.get_param_value("text")).dump(), "application/json");
    });
}

void CourtListenerStandIn::throttle(int requests) {
    std::lock_guard lock(mutex_);
    throttled_ = requests;
    // Clears the wait of an earlier call, so the refusals return to the fixed 60-second text
    // without wait_until.
    wait_.reset();
}

void CourtListenerStandIn::throttle(int requests, std::chrono::seconds wait) {
    std::lock_guard lock(mutex_);
    throttled_ = requests;
    wait_ = wait;
}

void CourtListenerStandIn::redirect_to(std::string url) {
    std::lock_guard lock(mutex_);
    redirect_ = std::move(url);
}

// Returns a copy, because a server thread may append to the list while the caller is still
// reading.
std::vector<CourtListenerStandIn::Seen> CourtListenerStandIn::seen() {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool CourtListenerStandIn::admit(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so seen() includes refused requests too.
    seen_.push_back({request.method, request.target, request.get_header_value("Authorization"),
                     request.get_header_value("Content-Type"), request.body});
    // The order of checks decides what uses up the throttle: a wrong token or an active redirect
    // returns before the count drops, so throttle(2) refuses two requests that would otherwise
    // have been served.
    if (request.get_header_value("Authorization") != "Token " + token_) {
        response.status = 401;
        response.set_content(R"({"detail":"Invalid token."})", "application/json");
        return false;
    }
    if (!redirect_.empty()) {
        response.status = 302;
        response.set_header("Location", redirect_);
        return false;
    }
    if (throttled_ > 0) {
        --throttled_;
        response.status = 429;
        if (!wait_) {
            response.set_content(R"({"detail":"Request was throttled. Expected available in 60 seconds."})",
                                 "application/json");
            return false;
        }
        // The time is worked out for each refusal, so wait_until moves forward with each new
        // attempt rather than marking one fixed moment.
        response.set_content(json{{"detail", "Request was throttled. Expected available in " +
                                                 std::to_string(wait_->count()) + " seconds."},
                                  {"wait_until", iso_time(std::chrono::system_clock::now() + *wait_)}}
                                 .dump(),
                             "application/json");
        return false;
    }
    return true;
}

}  // namespace kestrium::stand_ins
