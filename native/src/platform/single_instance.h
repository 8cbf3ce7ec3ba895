#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrium::platform {

// One running app per user session. Two windows would each hold the history
// in memory and overwrite each other's saves, so a later start asks the one
// already running to bring its window forward, and ends.
class InstanceClaim {
public:
    virtual ~InstanceClaim() = default;
};

enum class InstanceRole {
    // This process is the one instance: it keeps the claim for its life.
    first,
    // The instance already running was asked to come forward; this one ends.
    handed_over,
};

struct Instance {
    InstanceRole role = InstanceRole::first;
    // Held by the first instance. Empty when the session offers no way to
    // find another instance (no session bus): the app then runs on its own.
    std::unique_ptr<InstanceClaim> claim;
};

// Claims the application identifier for this session. `on_later_start` runs
// on the thread that runs the default main context (the window's thread)
// each time a later start hands over.
Instance claim_instance(const std::string& app_id, std::function<void()> on_later_start);

// The same for a start that was given files ("Open with"): a later start
// hands its files to the instance already running, and `on_later_start`
// receives them there (empty for a plain start). Only local files travel.
Instance claim_instance(const std::string& app_id, const std::vector<std::filesystem::path>& files,
                        std::function<void(std::vector<std::filesystem::path>)> on_later_start);

}  // namespace kestrium::platform
