/*
 * Inserts one run report as a row for the given user. The bound values must stay in the order of
 * the column list; left_app is bound as an integer, 1 for true.
 */
#include "run_reports.h"

namespace kestrium::account {

void add_run_report(Connection& connection, const std::string& user_id, const RunReport& report,
                    const std::string& received_at) {
    connection
        .prepare(
            "INSERT INTO run_reports (user_id, run_id, kind, outcome, seconds, calls, left_app, app_build, "
            "received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(user_id, report.run_id, report.kind, report.outcome, report.seconds, report.calls,
                  static_cast<std::int64_t>(report.left_app), report.app_build, received_at)
        .run();
}

}  // namespace kestrium::account
