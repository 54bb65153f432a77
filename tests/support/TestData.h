#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::TestSupport {

// The project's own test signatures (tests/data/signatures, drawn by
// make-corpus.py there), always present.
std::filesystem::path CorpusDir();

// The folder of recorded signatures beside the checkout, or an empty path
// when the checkout stands alone. They are an extra corpus: the ctest
// check RecordedCorpus says in the summary when they are missing.
std::filesystem::path SignatureDataDir();

// Every recorded signature file found there, sorted by path (none when the
// folder is absent).
std::vector<std::filesystem::path> RecordedSignatureFiles();

// The project's corpus, then the recorded signatures when present: what a
// test that reads signature files goes over.
std::vector<std::filesystem::path> SignatureFiles();

// The project's reference vectors and other facts the tests check against
// (tests/data).
std::filesystem::path TestDataDir();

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
