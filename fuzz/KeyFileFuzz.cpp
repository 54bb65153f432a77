// A key file: any bytes hash, read in pieces from the file, to the digest of
// the whole message, and hashing in pieces of any size agrees.
#include "FuzzSupport.h"
#include "storage/KeyDerivation.h"
#include "storage/Md5.h"

#include <algorithm>
#include <string>
#include <unistd.h>

namespace {

// The first input byte sets a piece size and the rest is the message, hashed from a temporary
// file, whole and in pieces; the whole-message digest is the reference for both others and is
// finally loaded as a 16-byte key.
const std::string& KeyFilePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        // The process id keeps fuzzers running in parallel from overwriting each other's file.
        return std::string(dir && *dir ? dir : "/tmp") + "/scrivel-fuzz-key-" +
               std::to_string(::getpid()) + ".bin";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    Fuzz::InputReader input(data, size);
    // Between 1 and 256, never 0, so the update loop below always advances.
    const std::size_t piece = input.Byte() + 1u;
    const std::uint8_t* message = input.Rest();
    const std::size_t length = input.RestSize();

    std::FILE* file = std::fopen(KeyFilePath().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(message, 1, length, file) == length);
    // Closing flushes the buffered bytes, which must happen before HashKeyFile reads the path.
    std::fclose(file);

    Md5State scratch;
    Md5Digest fromFile{};
    FUZZ_CHECK(HashKeyFile(KeyFilePath(), scratch, fromFile));
    ::unlink(KeyFilePath().c_str());
    const Md5Digest whole = Md5Hash(message, length);
    FUZZ_CHECK(fromFile == whole);

    Md5State state;
    Md5Init(state);
    // Ten bytes in pieces of 4 go in as 4, 4 and 2; an empty message gets no update.
    for (std::size_t at = 0; at < length; at += piece)
        Md5Update(state, message + at, std::min(piece, length - at));
    FUZZ_CHECK(Md5Final(state) == whole);

    KeyBytes key{};
    std::int16_t keyLength = 0;
    SetKeyFromDigest(whole, key, keyLength);
    FUZZ_CHECK(keyLength == 16);
    FUZZ_CHECK(std::equal(whole.begin(), whole.end(), key.begin()));
    return 0;
}
