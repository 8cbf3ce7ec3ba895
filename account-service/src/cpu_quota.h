#pragma once

#include <filesystem>
#include <optional>

namespace kestrium::account {

// How many CPUs' worth of time the process's control groups allow it, rounded
// up: a container started with `--cpus 2` (cgroup v2 cpu.max, or v1
// cpu.cfs_quota_us over cpu.cfs_period_us) may run on every core of the
// machine, which its affinity mask shows, but only for two cores' time. The
// tightest quota of its group and the groups above it; none when no quota is
// set or it cannot be read. `root` is where the system's files are found
// ("/" outside tests).
std::optional<int> cgroup_cpu_limit(const std::filesystem::path& root = "/");

}  // namespace kestrium::account
