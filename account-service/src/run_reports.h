#pragma once

#include <cstdint>
#include <string>

#include "database.h"

// The table of run reports the app sends after each run.
namespace kestrium::account {

struct RunReport {
    std::string run_id;
    std::string kind;
    std::string outcome;
    double seconds = 0;
    std::int64_t calls = 0;
    bool left_app = false;
    std::string app_build;
};

void add_run_report(Connection& connection, const std::string& user_id, const RunReport& report,
                    const std::string& received_at);

}  // namespace kestrium::account
