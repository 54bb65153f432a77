/*
 * Exercises sealing a signature, from base64url text up to a full round trip. The station key
 * signs, while the notary and archive keys each open the enciphered result. The longest test
 * hashes a document, seals a control's strokes to both recipients, opens and verifies the seal,
 * then loads it into a second control. The rest feed in bad text, loose file modes, mismatched
 * keys, malformed options and a fifo, and check that each is refused.
 */
#include "scrivel/Seal.h"

#include "platform/AtomicFile.h"
#include "scrivel/ScrivelControl.h"
#include "seal/Base64Url.h"
#include "seal/SealCrypto.h"
#include "support/TestData.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvane;

namespace {

// Returns 0 when stat fails, which matches none of the modes the tests expect, so a missing file
// shows up as a failure. The mask drops the file type bits.
mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Each point is X, Y, time, pressure. The two strokes hold 3 + 2 = 5 points, the count the round
// trip expects back, so adding a point here means changing it there.
SigContent SomeStrokes() {
    SigContent c;
    c.Strokes = {{{{10, 20, 1000, 300}, {15, 25, 1010, 400}, {30, 40, 1020, 0}}},
                 {{{100, 200, 1100, 700}, {110, 210, 1110, 1023}}}};
    c.Annotate = "Annotated";
    return c;
}

struct Keys {
    Seal::KeyPair Station, Notary, Archive;
    Keys() {
        EXPECT_TRUE(Seal::GenerateKey(Seal::KeyUse::Sign, Station));
        EXPECT_TRUE(Seal::GenerateKey(Seal::KeyUse::Encrypt, Notary));
        EXPECT_TRUE(Seal::GenerateKey(Seal::KeyUse::Encrypt, Archive, nullptr, "archive-2027"));
    }
};

TEST(Base64Url, EncodesWithoutPaddingAndReadsOnlyCanonicalText) {
    const std::string bytes("\xfb\xff\x00\x10\x83", 5);
    EXPECT_EQ(Base64UrlEncode(std::string_view(bytes.data(), 0)), "");
    // One byte gives two letters: 0xfb is 11111011, so the first six bits are 62, '-', and the
    // remaining 11 padded with four zeros is 48, 'w'. The decode case "-x" ends in 49 instead,
    // which sets one of those padding bits.
    EXPECT_EQ(Base64UrlEncode(std::string_view(bytes.data(), 1)), "-w");
    EXPECT_EQ(Base64UrlEncode(std::string_view(bytes.data(), 2)), "-_8");
    EXPECT_EQ(Base64UrlEncode(std::string_view(bytes.data(), 5)), "-_8AEIM");
    struct Case {
        const char* Text;
        bool Reads;
    } cases[] = {
        {"", true},           {"-w", true},   {"-_8AEIM", true},
        {"-w==", false},      {"-x", false},  // padding; unused bits set
        {"-_9", false},       {"A", false},   // unused bits set; a lone letter
        {"-_8 AEIM", false},  {"+/8", false}, // white space; the other alphabet
        {"-_8AEIM\n", false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(Base64UrlDecode(c.Text, out), c.Reads) << c.Text;
        if (c.Reads)
            EXPECT_EQ(Base64UrlEncode(out), c.Text);
        else
            EXPECT_TRUE(out.empty());
    }
}

TEST(SealCrypto, ConcatKdfIsTheRoundJwaDefines) {
    // The Z of RFC 7518 appendix C. A 256-bit key is one SHA-256 round of
    // the KDF, composed here by hand from the RFC's definition and compared
    // with what libcrypto's single-step KDF makes of the same other info.
    const std::uint8_t z[32] = {158, 86,  217, 29,  129, 113, 53,  211, 114, 131, 66,
                                131, 191, 132, 38,  156, 251, 49,  110, 163, 218, 128,
                                106, 72,  246, 218, 167, 121, 140, 254, 144, 196};
    SealCrypto::Secret secret;
    std::copy(std::begin(z), std::end(z), secret.B.begin());
    SealCrypto::Secret a, b;
    ASSERT_TRUE(SealCrypto::ConcatKdf(secret, "ECDH-ES+A256KW", {}, {}, a));
    ASSERT_TRUE(SealCrypto::ConcatKdf(secret, "ECDH-ES+A256KW", {}, {}, b));
    EXPECT_EQ(a.B, b.B);
    // SHA-256(00000001 || Z || len "ECDH-ES+A256KW" || ... || 00000100), by hand.
    std::vector<std::uint8_t> input = {0, 0, 0, 1};
    input.insert(input.end(), std::begin(z), std::end(z));
    const std::string alg = "ECDH-ES+A256KW";
    input.insert(input.end(), {0, 0, 0, static_cast<std::uint8_t>(alg.size())});
    input.insert(input.end(), alg.begin(), alg.end());
    // Three big-endian 32-bit fields: two zero lengths for the empty party infos, then the key
    // length in bits, 0x00000100 = 256. The whole input is 4 + 32 + 4 + 14 + 12 = 66 bytes.
    input.insert(input.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_EQ(SealCrypto::Sha256Of(input.data(), input.size()), a.B);
}

TEST(SealKeys, PrivateFilesAre0600AndLooseOnesAreRefused) {
    TestSupport::ScratchDir dir;
    // With a umask of 0 nothing is masked away, so the modes checked below are the ones the writer
    // itself asked for. The umask belongs to the whole process, so it is put back after the write.
    const mode_t old = ::umask(0);
    Keys k;
    const std::string path = (dir / "station.jwk").string();
    // An old file others could read is replaced by a private one.
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(Seal::WriteKeyFiles(k.Station, path));
    ::umask(old);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(Seal::PublicKeyPath(path)), 0666u); // public: the umask decides

    std::string jwk, why;
    EXPECT_TRUE(Seal::ReadPrivateKeyFile(path, Seal::KeyUse::Sign, jwk, &why)) << why;
    EXPECT_FALSE(Seal::ReadPrivateKeyFile(path, Seal::KeyUse::Encrypt, jwk, &why));
    EXPECT_FALSE(
        Seal::ReadPrivateKeyFile(Seal::PublicKeyPath(path), Seal::KeyUse::Sign, jwk, &why));
    ::chmod(path.c_str(), 0640);
    // Only the mode changed since the successful read; one group read bit is enough to refuse the
    // key.
    EXPECT_FALSE(Seal::ReadPrivateKeyFile(path, Seal::KeyUse::Sign, jwk, &why));
    EXPECT_NE(why.find("group or others"), std::string::npos) << why;

    // A secret never goes into what is not a regular file.
    EXPECT_FALSE(ReplacePrivateFile("/dev/null", "x", 1));
    EXPECT_EQ(errno, EINVAL);
    std::string error;
    EXPECT_FALSE(Seal::WriteKeyFiles(k.Station, "/dev/null", &error));
}

TEST(SealKeys, AKeyWhosePartsDoNotBelongTogetherIsRefused) {
    Keys k;
    // The station's private part under the notary's curve, and a public part
    // of another key beside a private one.
    nlohmann::json j = nlohmann::json::parse(k.Station.PrivateJwk);
    const nlohmann::json other = nlohmann::json::parse(k.Notary.PublicJwk);
    Seal::KeyPair fresh;
    ASSERT_TRUE(Seal::GenerateKey(Seal::KeyUse::Sign, fresh));
    // Only x is swapped, so the private part still belongs to the station while the public part no
    // longer does.
    j["x"] = nlohmann::json::parse(fresh.PublicJwk)["x"];
    std::string pub, why;
    EXPECT_FALSE(Seal::PublicKeyOf(j.dump(), Seal::KeyUse::Sign, pub, nullptr, &why));
    EXPECT_EQ(why.find(j["d"].get<std::string>()), std::string::npos);
    EXPECT_FALSE(Seal::PublicKeyOf(other.dump(), Seal::KeyUse::Sign, pub, nullptr, &why));
}

TEST(Seals, RoundTripThroughEveryRecipientAndBackIntoTheControl) {
    Keys k;
    ScrivelControl control;
    control.SetSigContent(SomeStrokes());
    const std::string body = "the document";
    const Seal::Document doc = Seal::HashDocument(body.data(), body.size(), "doc.txt");
    Seal::Options options;
    options.Station = "Desk 3";
    options.SignedAt = "2027-01-01T12:00:00Z";
    // The fraction and the +01:00 offset must come back as the same text; the time is not
    // converted to UTC.
    options.CapturedAt = "2027-01-01T11:59:30.5+01:00";
    options.Recipients = {k.Notary.PublicJwk, k.Archive.PublicJwk};
    std::string sealed, why;
    ASSERT_TRUE(control.SealSignature(doc, k.Station.PrivateJwk, options, sealed, &why)) << why;
    EXPECT_EQ(sealed.find('\n'), std::string::npos);
    EXPECT_TRUE(Seal::IsEnciphered(sealed));

    for (const Seal::KeyPair* r : {&k.Notary, &k.Archive}) {
        std::string jws;
        // Preset to a wrong value, so the None expected below proves that Open wrote it. The
        // stranger's case further down presets None for the same reason.
        Seal::OpenFault fault = Seal::OpenFault::Malformed;
        ASSERT_TRUE(Seal::Open(sealed, r->PrivateJwk, jws, &fault, &why)) << why;
        EXPECT_EQ(fault, Seal::OpenFault::None);
        // Opening yields only the inner signed text; checking it against the document and the
        // station's key is this separate step.
        const Seal::Verification v = Seal::Verify(jws, doc, k.Station.PublicJwk);
        ASSERT_EQ(v.Result, Seal::Outcome::Valid) << v.Text;
        EXPECT_EQ(v.Stated.SignedAt, options.SignedAt);
        EXPECT_EQ(v.Stated.CapturedAt, options.CapturedAt);
        EXPECT_EQ(v.Stated.Station, "Desk 3");
        EXPECT_EQ(v.Stated.Doc.Name, "doc.txt");
        EXPECT_EQ(v.Stated.Kid, k.Station.Kid);
        EXPECT_EQ((std::pair{v.Stated.Strokes, v.Stated.Points}), (std::pair{2, 5}));

        // Drawn again: strokes with pressure and time, and the texts.
        ScrivelControl reader;
        reader.LoadSeal(v.Stated);
        EXPECT_EQ(reader.GetStrokes(), SomeStrokes().Strokes);
        EXPECT_EQ(reader.GetAnnotate(), "Annotated");
    }
    // The record settings of the sealing control stay as they were.
    EXPECT_EQ(control.GetSigCompressionMode(), 0);
    EXPECT_FALSE(control.GetSavePressureData());

    std::string jws;
    Seal::KeyPair stranger;
    ASSERT_TRUE(Seal::GenerateKey(Seal::KeyUse::Encrypt, stranger));
    Seal::OpenFault fault = Seal::OpenFault::None;
    EXPECT_FALSE(Seal::Open(sealed, stranger.PrivateJwk, jws, &fault));
    EXPECT_EQ(fault, Seal::OpenFault::UnknownKey);
    EXPECT_TRUE(jws.empty());
}

TEST(Seals, OptionsOutOfFormAreRefused) {
    Keys k;
    ScrivelControl control;
    control.SetSigContent(SomeStrokes());
    const Seal::Document doc = Seal::HashDocument("x", 1);
    struct Case {
        const char* Name;
        Seal::Options Options;
        std::string Key;
    };
    Seal::Options badTime, badCaptured, badRecipient, notUtf8;
    badTime.SignedAt = "2027-01-01 12:00:00";
    badCaptured.CapturedAt = "yesterday";
    badRecipient.Recipients = {k.Station.PublicJwk};
    notUtf8.Station = "\xff\xfe";
    const Case cases[] = {
        {"signedAt not RFC 3339 UTC", badTime, k.Station.PrivateJwk},
        {"captured not RFC 3339", badCaptured, k.Station.PrivateJwk},
        {"a signing key as recipient", badRecipient, k.Station.PrivateJwk},
        {"a text not UTF-8", notUtf8, k.Station.PrivateJwk},
        {"a public signing key", {}, k.Station.PublicJwk},
        {"an encryption key to sign", {}, k.Notary.PrivateJwk},
    };
    for (const Case& c : cases) {
        std::string seal, why;
        EXPECT_FALSE(control.SealSignature(doc, c.Key, c.Options, seal, &why)) << c.Name;
        EXPECT_TRUE(seal.empty()) << c.Name;
        EXPECT_FALSE(why.empty()) << c.Name;
    }
}

TEST(SealDocuments, AFileHashesAsItsBytesAndAFifoIsRefusedUnread) {
    TestSupport::ScratchDir dir;
    // 3 * 1048576 + 17 = 3145745 bytes, so reading in blocks of a power-of-two size ends with a
    // short last block.
    std::string body(3 * (1u << 20) + 17, '\0');
    // i * 7 alone repeats every 256 bytes; adding i >> 11 raises the pattern by one every 2048
    // bytes. Byte 0 is 0 and byte 2048 is 1, so neighbouring blocks differ and swapping or
    // repeating one changes the hash.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 + (i >> 11));
    const std::string path = (dir / "big.bin").string();
    ASSERT_TRUE(ReplaceFile(path, body));
    Seal::Document d;
    ASSERT_TRUE(Seal::HashDocumentFile(path, d));
    const Seal::Document expected = Seal::HashDocument(body.data(), body.size(), "big.bin");
    EXPECT_EQ(d.Sha256, expected.Sha256);
    EXPECT_EQ(d.Size, body.size());
    EXPECT_EQ(d.Name, "big.bin");

    const std::string fifo = (dir / "fifo").string();
    // Opening a fifo for reading normally blocks until a writer appears, and none does here, so
    // without the refusal this test could hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    EXPECT_FALSE(Seal::HashDocumentFile(fifo, d, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

} // namespace
