/*
 * Finds the recorded signatures in the shared data folder, treating a missing folder as an empty
 * list, and gives each test a scratch folder that lives as long as its object.
 */
#include "support/TestData.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace Orvane::TestSupport {

std::filesystem::path SignatureDataDir() {
    std::filesystem::path dir =
        std::filesystem::path(SCRIVEL_SHARED_DIR) / "data" / "signatures" / "svc2004-task2";
    std::error_code ec;
    // The error_code overload reports a missing folder as false instead of throwing.
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::vector<std::filesystem::path> RecordedSignatureFiles() {
    std::vector<std::filesystem::path> files;
    auto dir = SignatureDataDir();
    if (dir.empty())
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".TXT")
            files.push_back(entry.path());
    // Directory iteration has no set order; sorting gives tests the same file each run.
    std::sort(files.begin(), files.end());
    return files;
}

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    // The process id separates parallel test programs, the counter separates objects within one.
    Path = base / ("scrivel-test-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
}

ScratchDir::~ScratchDir() {
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
}

} // namespace Orvane::TestSupport
