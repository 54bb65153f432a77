// The cipher block pass: enciphered records as they arrive (any header, any
// length), and the round trip of whatever plain bytes come.
#include "FuzzSupport.h"
#include "storage/BlockCrypt.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    // Cipher (0 and values above 3 are not ciphers), key, where the read
    // cursor starts, then the data.
    Fuzz::InputReader input(data, size);
    const auto cipher = static_cast<BlockCipher>(input.Byte() % 5);
    CipherKey key;
    for (auto& b : key)
        b = input.Byte();
    const std::uint8_t skip = input.Byte() % 16;
    const bool known = cipher == BlockCipher::Des || cipher == BlockCipher::SaferK64 ||
                       cipher == BlockCipher::SaferSK64;

    SigFile in;
    Fuzz::LoadBytes(in, input.Rest(), input.RestSize());
    in.Seek(skip);
    const std::int32_t start = in.GetPosition();
    const std::int32_t available = in.GetLength() - start;

    // Deciphering: a refusal leaves the output as it was; a success gives
    // 8 * B - P bytes and leaves the cursor after the B blocks (any bytes
    // after them are not read).
    static constexpr char Before[] = "kept";
    SigFile plain;
    plain.Write(Before, 4);
    if (BlockCryptSigFile(CryptDirection::Decrypt, cipher, key, in, plain)) {
        FUZZ_CHECK(known);
        FUZZ_CHECK(available >= 8);
        const std::uint8_t* h = in.GetData() + start;
        const std::int64_t blocks =
            static_cast<std::int32_t>(h[0] | h[1] << 8 | h[2] << 16 | std::uint32_t{h[3]} << 24);
        const std::int32_t pad = h[4];
        FUZZ_CHECK(blocks >= 0 && 8 + 8 * blocks <= available);
        FUZZ_CHECK(plain.GetLength() == 4 + 8 * blocks - pad);
        FUZZ_CHECK(in.GetPosition() == start + 8 + 8 * blocks);
    } else {
        FUZZ_CHECK(Fuzz::BytesOf(plain) == "kept");
    }

    // Enciphering the same bytes and deciphering them gives them back.
    SigFile source;
    Fuzz::LoadBytes(source, input.Rest(), input.RestSize());
    source.Seek(skip);
    SigFile sealed;
    if (!BlockCryptSigFile(CryptDirection::Encrypt, cipher, key, source, sealed)) {
        FUZZ_CHECK(!known);
        FUZZ_CHECK(sealed.GetLength() == 0);
        return 0;
    }
    FUZZ_CHECK(known);
    FUZZ_CHECK(sealed.GetLength() == 8 + (available + 7) / 8 * 8);
    sealed.Rewind();
    SigFile opened;
    FUZZ_CHECK(BlockCryptSigFile(CryptDirection::Decrypt, cipher, key, sealed, opened));
    FUZZ_CHECK(Fuzz::BytesOf(opened) ==
               std::string_view(reinterpret_cast<const char*>(source.GetData()) + start,
                                static_cast<std::size_t>(available)));
    return 0;
}
