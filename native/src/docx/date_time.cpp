#include "docx/date_time.h"

namespace kestrium::docx {
namespace {

// Reads exactly count digits at position at, moving past them.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool literal(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

int days_in(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_xsd_date_time(std::string_view text) {
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) ||
        !literal(text, at, '-') || !digits(text, at, 2, day) || !literal(text, at, 'T') || !digits(text, at, 2, hour) ||
        !literal(text, at, ':') || !digits(text, at, 2, minute) || !literal(text, at, ':') ||
        !digits(text, at, 2, second))
        return false;
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > days_in(year, month)) return false;
    bool fraction_nonzero = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') fraction_nonzero |= text[at++] != '0';
        if (at == start) return false;
    }
    // 24:00:00 is the end of the day; every other time has hours below 24.
    const bool end_of_day = hour == 24 && minute == 0 && second == 0 && !fraction_nonzero;
    if ((hour > 23 && !end_of_day) || minute > 59 || second > 59) return false;
    if (at == text.size()) return true;
    if (text[at] == 'Z') return at + 1 == text.size();
    if (text[at] != '+' && text[at] != '-') return false;
    ++at;
    int zone_hours = 0, zone_minutes = 0;
    if (!digits(text, at, 2, zone_hours) || !literal(text, at, ':') || !digits(text, at, 2, zone_minutes)) return false;
    if (zone_minutes > 59 || zone_hours > 14 || (zone_hours == 14 && zone_minutes != 0)) return false;
    return at == text.size();
}

}  // namespace kestrium::docx
