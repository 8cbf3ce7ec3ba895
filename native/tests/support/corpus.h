#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrium::testing {

// The Word documents of the shared test corpus, in name order; empty when
// the corpus is not beside the checkout.
inline std::vector<std::filesystem::path> corpus_documents() {
    std::vector<std::filesystem::path> documents;
    const std::filesystem::path corpus = KESTRIUM_CORPUS;
    if (!std::filesystem::is_directory(corpus)) return documents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() == ".docx") documents.push_back(entry.path());
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kestrium::testing
