#include "courtlistener/courtlistener_stand_in.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kestrium::stand_ins {
namespace {

using nlohmann::json;

// Opinions of U.S. courts (public records), with the fields the research
// screen reads; `opening` is how each opinion begins and `passage` the words
// a search matches (marked as the service marks them).
const json& cases() {
    static const json all = json::parse(R"([
      {"caseName": "Hawkins v. McGee", "citation": ["84 N.H. 114", "146 A. 641"], "court": "Supreme Court of New Hampshire",
       "court_id": "nh", "dateFiled": "1929-06-04", "absolute_url": "/opinion/3566541/hawkins-v-mcgee/", "cluster_id": 3566541,
       "opening": "Assumpsit against a surgeon for breach of an alleged warranty of the success of an operation. Trial by jury.",
       "passage": "The measure of damages for breach of a warranty of a perfect hand is the difference in value."},
      {"caseName": "Lucy v. Zehmer", "citation": ["196 Va. 493", "84 S.E.2d 516"], "court": "Supreme Court of Virginia",
       "court_id": "va", "dateFiled": "1954-11-22", "absolute_url": "/opinion/1172603/lucy-v-zehmer/", "cluster_id": 1172603,
       "opening": "This suit was instituted by W. O. Lucy and J. C. Lucy, complainants, against A. H. Zehmer and Ida S. Zehmer, his wife.",
       "passage": "A person cannot set up that he was merely jesting when his conduct and words would warrant a reasonable person in believing that he intended a real agreement."},
      {"caseName": "Jacob & Youngs, Inc. v. Kent", "citation": ["230 N.Y. 239", "129 N.E. 889"], "court": "Court of Appeals of New York",
       "court_id": "ny", "dateFiled": "1921-01-25", "absolute_url": "/opinion/3604015/jacob-youngs-inc-v-kent/", "cluster_id": 3604015,
       "opening": "The plaintiff built a country residence for the defendant at a cost of upwards of $77,000.",
       "passage": "An omission, both trivial and innocent, will sometimes be atoned for by allowance of the resulting damage."},
      {"caseName": "Marbury v. Madison", "citation": ["5 U.S. 137", "2 L. Ed. 60"], "court": "Supreme Court of the United States",
       "court_id": "scotus", "dateFiled": "1803-02-24", "absolute_url": "/opinion/84759/marbury-v-madison/", "cluster_id": 84759,
       "opening": "At the last term, on the affidavits then read and filed with the clerk, a rule was granted in this case.",
       "passage": "It is emphatically the province and duty of the judicial department to say what the law is."},
      {"caseName": "Hadley v. Baxendale", "citation": [], "court": "Court of Exchequer", "court_id": "", "dateFiled": "1854-02-23",
       "absolute_url": "/opinion/0/hadley-v-baxendale/", "cluster_id": 0,
       "opening": "At the trial before Crompton, J., at the last Gloucester Assizes, it appeared that the plaintiffs carried on an extensive business.",
       "passage": "Damages for breach of contract are those arising naturally or contemplated by both parties."}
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

// UTC as the service's `wait_until` writes it (Python's isoformat of an
// aware time: microseconds and "+00:00").
std::string iso_time(std::chrono::system_clock::time_point when) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%06lld+00:00", static_cast<long long>(micros));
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

// Each word of the query wrapped in <mark>, as the search highlights hits.
std::string marked(const std::string& passage, const std::vector<std::string>& words) {
    std::vector<bool> hit(passage.size(), false);
    const std::string folded = lower(passage);
    for (const auto& word : words) {
        for (auto at = folded.find(word); at != std::string::npos; at = folded.find(word, at + word.size())) {
            std::fill(hit.begin() + static_cast<std::ptrdiff_t>(at),
                      hit.begin() + static_cast<std::ptrdiff_t>(at + word.size()), true);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < passage.size(); ++i) {
        if (hit[i] && (i == 0 || !hit[i - 1])) out += "<mark>";
        out += passage[i];
        if (hit[i] && (i + 1 == passage.size() || !hit[i + 1])) out += "</mark>";
    }
    return out;
}

// Search v4, case law (type=o): each result's text is in `opinions`, whose
// `snippet` is the matched passage with highlight=on and otherwise "the
// first 500 characters" of the opinion.
json search(const std::string& query, const std::string& court, bool highlight) {
    std::vector<std::string> words;
    std::istringstream in(lower(query));
    for (std::string word; in >> word;) {
        word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
        if (!word.empty()) words.push_back(word);
    }
    json results = json::array();
    for (const auto& item : cases()) {
        if (!court.empty() && item["court_id"] != court) continue;
        const std::string passage = item["passage"].get<std::string>();
        const std::string text = lower(item["caseName"].get<std::string>() + " " + passage);
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& w) { return text.find(w) != std::string::npos; })) {
            json result = item;
            result.erase("opening");
            result.erase("passage");
            const std::string snippet =
                highlight ? marked(passage, words) : item["opening"].get<std::string>().substr(0, 500);
            result["opinions"] = json::array({{{"snippet", snippet}, {"type", "lead-opinion"}}});
            results.push_back(result);
        }
    }
    return json{{"count", results.size()}, {"next", nullptr}, {"previous", nullptr}, {"results", results}};
}

// A citation as the service writes it in a cluster: {volume, reporter,
// page, type} ("410 U.S. 113" is volume 410, reporter "U.S.", page "113").
json citation_object(const std::string& text) {
    const auto first = text.find(' ');
    const auto last = text.rfind(' ');
    const std::string reporter = text.substr(first + 1, last - first - 1);
    const bool federal = reporter == "U.S." || reporter.starts_with("F.") || reporter.starts_with("L. Ed.");
    return json{{"volume", std::atoi(text.substr(0, first).c_str())},
                {"reporter", reporter},
                {"page", text.substr(last + 1)},
                {"type", federal ? 1 : 2}};
}

// The lines of the text that hold a citation (the service finds them
// anywhere in a text; Kestrium sends one a line).
std::vector<std::pair<std::string, std::size_t>> citations_in(const std::string& text) {
    std::vector<std::pair<std::string, std::size_t>> found;
    std::istringstream lines(text);
    std::size_t offset = 0;
    for (std::string line; std::getline(lines, line); offset += line.size() + 1) {
        const std::string citation = trim(line);
        if (!citation.empty() && std::count(citation.begin(), citation.end(), ' ') >= 2) {
            found.emplace_back(citation, offset);
        }
    }
    return found;
}

constexpr std::size_t kMaxPerRequest = 250;

json lookup(const std::string& text) {
    json answers = json::array();
    std::size_t index = 0;
    for (const auto& [citation, offset] : citations_in(text)) {
        if (index++ >= kMaxPerRequest) {
            answers.push_back({{"citation", citation},
                               {"normalized_citations", json::array({citation})},
                               {"start_index", offset},
                               {"end_index", offset + citation.size()},
                               {"status", 429},
                               {"error_message", "Too many citations requested."},
                               {"clusters", json::array()}});
            continue;
        }
        json clusters = json::array();
        for (const json* list : {&cases(), &same_page()}) {
            for (const auto& item : *list) {
                for (const auto& own : item["citation"]) {
                    if (own != citation) continue;
                    json objects = json::array();
                    for (const auto& each : item["citation"]) objects.push_back(citation_object(each));
                    clusters.push_back({{"id", item["cluster_id"]},
                                        {"case_name", item["caseName"]},
                                        {"citations", objects},
                                        {"absolute_url", item["absolute_url"]},
                                        {"date_filed", item.value("dateFiled", "")}});
                }
            }
        }
        const bool known = known_reporter(citation);
        const int status = !known ? 400 : clusters.empty() ? 404 : clusters.size() > 1 ? 300 : 200;
        const std::string reporter =
            citation.substr(citation.find(' ') + 1, citation.rfind(' ') - citation.find(' ') - 1);
        const std::string message = status == 400   ? "Unable to find reporter with abbreviation of '" + reporter + "'"
                                    : status == 404 ? "Citation not found: '" + citation + "'"
                                                    : "";
        answers.push_back({{"citation", citation},
                           {"normalized_citations", known ? json::array({citation}) : json::array()},
                           {"start_index", offset},
                           {"end_index", offset + citation.size()},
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
        const std::string query = request.get_param_value("q");
        if (std::count(query.begin(), query.end(), '"') % 2 != 0) {
            response.status = 400;
            response.set_content(R"({"detail":"The query contains unbalanced quotes."})", "application/json");
            return;
        }
        response.set_content(
            search(query, request.get_param_value("court"), request.get_param_value("highlight") == "on").dump(),
            "application/json");
    });
    routes.Post("/stand-in/throttle", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string rate = request.get_param_value("rate");
        throttle(std::atoi(request.get_param_value("requests").c_str()),
                 std::chrono::seconds(std::atoi(request.get_param_value("seconds").c_str())),
                 rate.empty() ? "5/min" : rate);
        response.set_content("{}", "application/json");
    });
    routes.Post("/api/rest/v4/citation-lookup/", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string text = request.get_param_value("text");
        if (!admit(request, response, citations_in(text).size())) return;
        response.set_content(lookup(text).dump(), "application/json");
    });
}

void CourtListenerStandIn::throttle(int requests) {
    std::lock_guard lock(mutex_);
    throttled_ = requests;
    // Clears the wait of an earlier call, so the refusals return to the fixed 60-second text
    // without wait_until.
    wait_.reset();
}

void CourtListenerStandIn::throttle(int requests, std::chrono::seconds wait, std::string rate) {
    std::lock_guard lock(mutex_);
    throttled_ = requests;
    wait_ = wait;
    rate_ = std::move(rate);
}

void CourtListenerStandIn::pass_time(std::chrono::seconds later) {
    std::lock_guard lock(mutex_);
    clock_offset_ += later;
}

CourtListenerStandIn::Clock::time_point CourtListenerStandIn::now() { return Clock::now() + clock_offset_; }

// As the service counts: a request is refused while the last minute's
// lookups hold 60 citations or more; the answer names when the entry that
// keeps the window full leaves it, an entry of n > 60 citations counting as
// n/60 minutes.
bool CourtListenerStandIn::admit_citations(std::size_t count, httplib::Response& response) {
    constexpr std::size_t kPerMinute = 60;
    constexpr auto kWindow = std::chrono::seconds(60);
    const auto at = now();
    std::erase_if(lookups_, [&](const Lookup& entry) { return entry.at <= at - kWindow; });
    std::size_t in_window = 0;
    for (const auto& entry : lookups_) in_window += entry.citations;
    if (in_window < kPerMinute) {
        if (count > 0) lookups_.push_back({count, at});
        return true;
    }
    // Newest first, as the service keeps them: find the oldest entry whose
    // leaving brings the window under the limit.
    std::vector<Lookup> newest_first(lookups_.rbegin(), lookups_.rend());
    Clock::time_point soonest = at;
    for (std::size_t idx = newest_first.size(); idx-- > 0;) {
        std::size_t remaining = 0;
        for (std::size_t i = 0; i < idx; ++i) remaining += newest_first[i].citations;
        if (remaining < kPerMinute || idx == 0) {
            const auto& entry = newest_first[idx];
            const double minutes = std::max(static_cast<double>(entry.citations) / kPerMinute, 1.0);
            soonest = entry.at + std::chrono::duration_cast<Clock::duration>(kWindow * minutes);
            break;
        }
    }
    response.status = 429;
    response.set_content(
        json{{"error_message", "Too many requests (allowed rate: 60/min)."}, {"wait_until", iso_time(soonest)}}.dump(),
        "application/json");
    return false;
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

bool CourtListenerStandIn::admit(const httplib::Request& request, httplib::Response& response,
                                 std::optional<std::size_t> citations) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.method, request.target, request.get_header_value("Authorization"),
                     request.get_header_value("Content-Type"), request.get_header_value("User-Agent"), request.body});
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
    // The token is checked before the throttles; the citation count before
    // the per-user rate.
    if (citations && !admit_citations(*citations, response)) return false;
    if (throttled_ > 0) {
        // Django REST framework's Throttled: the wait in the detail (in
        // whole seconds, rounded up) and in Retry-After.
        --throttled_;
        response.status = 429;
        std::string detail = "Request was throttled. Rate limit exceeded: " + rate_ + ".";
        if (wait_) {
            const auto seconds = wait_->count();
            detail += " Expected available in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
            response.set_header("Retry-After", std::to_string(seconds));
        }
        response.set_content(json{{"detail", detail}}.dump(), "application/json");
        return false;
    }
    return true;
}

}  // namespace kestrium::stand_ins
