#include "courtlistener/courtlistener_stand_in.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestrium::stand_ins {
namespace {

using nlohmann::json;

// Opinions of U.S. courts (public records), with the fields the research
// screen reads.
const json& cases() {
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

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

json search(const std::string& query, const std::string& court) {
    std::vector<std::string> words;
    std::istringstream in(lower(query));
    for (std::string word; in >> word;) words.push_back(word);
    json results = json::array();
    for (const auto& item : cases()) {
        if (!court.empty() && item["court_id"] != court) continue;
        const std::string text = lower(item["caseName"].get<std::string>() + " " + item["snippet"].get<std::string>());
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& w) { return text.find(w) != std::string::npos; })) {
            json result = item;
            result["opinions"] = json::array({{{"snippet", item["snippet"]}}});
            results.push_back(result);
        }
    }
    return json{{"count", results.size()}, {"next", nullptr}, {"previous", nullptr}, {"results", results}};
}

json lookup(const std::string& text) {
    json answers = json::array();
    std::istringstream lines(text);
    std::size_t offset = 0;
    for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
        const std::string citation = trim(line);
        if (citation.empty()) continue;
        json clusters = json::array();
        for (const auto& item : cases()) {
            for (const auto& own : item["citation"]) {
                if (own == citation) {
                    clusters.push_back({{"id", item["cluster_id"]},
                                        {"case_name", item["caseName"]},
                                        {"citations", item["citation"]},
                                        {"absolute_url", item["absolute_url"]},
                                        {"date_filed", item["dateFiled"]}});
                }
            }
        }
        answers.push_back({{"citation", citation},
                           {"normalized_citations", {citation}},
                           {"start_index", offset},
                           {"end_index", offset + line.size()},
                           {"status", clusters.empty() ? 404 : 200},
                           {"error_message", clusters.empty() ? "Citation not found." : ""},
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
    routes.Post("/api/rest/v4/citation-lookup/", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admit(request, response)) return;
        response.set_content(lookup(request.get_param_value("text")).dump(), "application/json");
    });
}

void CourtListenerStandIn::throttle(int requests) {
    std::lock_guard lock(mutex_);
    throttled_ = requests;
}

void CourtListenerStandIn::redirect_to(std::string url) {
    std::lock_guard lock(mutex_);
    redirect_ = std::move(url);
}

std::vector<CourtListenerStandIn::Seen> CourtListenerStandIn::seen() {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool CourtListenerStandIn::admit(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.method, request.target, request.get_header_value("Authorization"),
                     request.get_header_value("Content-Type"), request.body});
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
        response.set_content(R"({"detail":"Request was throttled. Expected available in 60 seconds."})",
                             "application/json");
        return false;
    }
    return true;
}

}  // namespace kestrium::stand_ins
