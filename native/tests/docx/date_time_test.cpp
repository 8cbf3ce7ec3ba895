#include "docx/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrium::docx {
namespace {

TEST(XsdDateTime, TakesWhatWordWritesAndRefusesTheRest) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"2026-01-31T09:00:00Z", true},
        {"2026-01-31T09:00:00", true},
        {"2026-01-31T09:00:00.123Z", true},
        {"2026-01-31T09:00:00+01:00", true},
        {"2026-01-31T09:00:00-14:00", true},
        {"2024-02-29T00:00:00Z", true},
        {"2000-02-29T00:00:00Z", true},
        {"2026-12-31T24:00:00Z", true},
        {"yesterday", false},
        {"", false},
        {"2026-01-31", false},
        {"2026-01-31 09:00:00Z", false},
        {"2026-1-31T09:00:00Z", false},
        {"2026-13-01T09:00:00Z", false},
        {"2026-04-31T09:00:00Z", false},
        {"2025-02-29T09:00:00Z", false},
        {"1900-02-29T09:00:00Z", false},
        {"0000-01-01T00:00:00Z", false},
        {"2026-01-31T25:00:00Z", false},
        {"2026-01-31T24:00:01Z", false},
        {"2026-01-31T09:60:00Z", false},
        {"2026-01-31T09:00:60Z", false},
        {"2026-01-31T09:00:00.Z", false},
        {"2026-01-31T09:00:00ZZ", false},
        {"2026-01-31T09:00:00+1:00", false},
        {"2026-01-31T09:00:00+15:00", false},
        {"2026-01-31T09:00:00+01:60", false},
        {"2026-01-31T09:00:00Z\"", false},
        {"2026-01-31T09:00:00Z<w:b/>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_xsd_date_time(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kestrium::docx
