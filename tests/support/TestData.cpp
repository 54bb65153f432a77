/*
 * Finds the signature files and reference data under two base folders, and gives a test a scratch
 * folder of its own. A missing recorded folder becomes an empty path, which FilesIn turns into an
 * empty list, so the combined list just gets shorter.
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
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::filesystem::path TestDataDir() {
    return std::filesystem::path(SCRIVEL_TEST_DATA_DIR);
}

std::filesystem::path CorpusDir() {
    return TestDataDir() / "signatures";
}

namespace {

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (dir.empty())
        return files;
    // Subfolders are not entered, and the extension's case matters: "a.txt" is left out. A
    // non-empty path that does not exist throws here.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".TXT")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<std::filesystem::path> RecordedSignatureFiles() {
    return FilesIn(SignatureDataDir());
}

std::vector<std::filesystem::path> SignatureFiles() {
    std::vector<std::filesystem::path> files = FilesIn(CorpusDir());
    for (auto& f : RecordedSignatureFiles())
        files.push_back(std::move(f));
    return files;
}

ScratchDir::ScratchDir() {
    // The process id separates test programs running at once, the counter the folders within one.
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    Path = base / ("scrivel-test-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
    // Process ids recur, so a killed run may have left this name behind.
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
}

ScratchDir::~ScratchDir() {
    // With an error code the removal reports failure without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
}

} // namespace Orvane::TestSupport
