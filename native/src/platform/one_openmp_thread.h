#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace kestrium::platform {

// Runs work with every OpenMP parallel region inside it held to the calling
// thread, whatever its num_threads clause asks and whatever OMP_* variables
// the process started with; OpenMP work outside it keeps its threads. The
// limit is a one-team region's own thread limit, which libgomp restores
// when the region ends. An exception thrown by work reaches the caller (it
// may not leave an OpenMP region itself: that would end the process). Only
// for files compiled with OpenMP.
template <typename Work>
auto with_one_openmp_thread(Work&& work) {
    std::optional<decltype(work())> out;
    std::exception_ptr failure;
#pragma omp teams num_teams(1) thread_limit(1)
    {
        try {
            out.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
}

}  // namespace kestrium::platform
