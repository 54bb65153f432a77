#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::TestSupport {

// The folder of recorded signatures beside the checkout, or an empty path
// when the checkout stands alone (tests that need it then skip).
std::filesystem::path SignatureDataDir();

// Every recorded signature file found there, sorted by path.
std::vector<std::filesystem::path> RecordedSignatureFiles();

// A fresh, empty scratch folder for one test, removed by the caller's
// ScratchDir destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return Path; }
    std::filesystem::path operator/(const std::string& name) const { return Path / name; }

private:
    std::filesystem::path Path;
};

} // namespace Orvane::TestSupport
