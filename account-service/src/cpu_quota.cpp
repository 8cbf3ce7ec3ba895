#include "cpu_quota.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrium::account {
namespace {

// A whole positive number and nothing else.
std::optional<long long> whole(const std::string& text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const long long value = std::stoll(text);
    if (value <= 0) return std::nullopt;
    return value;
}

std::optional<int> cores_of(const std::string& quota, const std::string& period) {
    const auto q = whole(quota);
    const auto p = whole(period);
    if (!q || !p) return std::nullopt;  // "max", -1 or unreadable: no quota
    return static_cast<int>(std::min<long long>((*q + *p - 1) / *p, 1 << 20));
}

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The group's folder and each folder above it, up to the hierarchy's root.
// Inside a container the group's path often names the host's tree while the
// container sees its own group as the root: the folders that do not exist
// are passed over.
template <class Read>
std::optional<int> tightest(const std::filesystem::path& mount, const std::string& group, Read read) {
    std::optional<int> limit;
    std::filesystem::path relative = std::filesystem::path(group).relative_path();
    for (;;) {
        const auto folder = mount / relative;
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) {
            if (const auto cores = read(folder)) limit = limit ? std::min(*limit, *cores) : *cores;
        }
        if (relative.empty()) break;
        relative = relative.parent_path();
    }
    return limit;
}

}  // namespace

std::optional<int> cgroup_cpu_limit(const std::filesystem::path& root) {
    std::ifstream groups(root / "proc/self/cgroup");
    std::optional<int> limit;
    const auto keep = [&](std::optional<int> cores) {
        if (cores) limit = limit ? std::min(*limit, *cores) : *cores;
    };
    for (std::string line; std::getline(groups, line);) {
        // hierarchy-id:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            keep(tightest(root / "sys/fs/cgroup", group, [](const std::filesystem::path& folder) {
                std::istringstream max(first_line(folder / "cpu.max"));
                std::string quota, period;
                max >> quota >> period;
                return cores_of(quota, period);
            }));
            continue;
        }
        std::vector<std::string> names;
        std::istringstream list(controllers);
        for (std::string name; std::getline(list, name, ',');) names.push_back(name);
        if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
        for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
            const auto folder = root / "sys/fs/cgroup" / mount;
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error)) continue;
            keep(tightest(folder, group, [](const std::filesystem::path& at) {
                return cores_of(first_line(at / "cpu.cfs_quota_us"), first_line(at / "cpu.cfs_period_us"));
            }));
            break;
        }
    }
    return limit;
}

}  // namespace kestrium::account
