/*
 * Runs the scrivel verbs as shell commands and compares their exit status, output and files with
 * what the library gives for the same signature. A test feeds JSON or a hex record to a verb on
 * standard input, then passes the result to another verb or builds the same signature in memory as
 * the expected value. Status 1 is expected for a record that does not read or an output that
 * cannot be written, and 2 for refused options or input. The tests share constants and helpers but
 * no files: each has its own scratch directory, where later commands may read what earlier ones
 * left.
 */
#include "ToolTestSupport.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "storage/SigString.h"

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

// Both keys are long enough to encipher without the short-key warning: 24 digits make 12 bytes and
// 16 make 8. Their upper-case letters give ExpectKeyNotShown a second, lower-case spelling to look
// for.
const std::string Key = "0123456789ABCDEF00112233";
const std::string OtherKey = "FEDCBA9876543210";

// A point is x, y, time, pressure, the argument order of AddPoint. FillSignature holds the same
// points, so the two must change together or tool and library no longer describe one signature.
const std::string Json = "{\"strokes\": [[[10,20,1,5],[12,25,2,6],[11,30,3,7],[9,31,4,8]],"
                         " [[400,-5,9,1]]], \"timeStamp\": \"t\"}";

// The in-memory twin of Json. The lone point at (400, -5) gives a stroke of one point and a
// negative coordinate, and it sets two edges of the bounds that the info test expects.
void FillSignature(Signature& sig) {
    sig.NewStroke();
    sig.AddPoint(10, 20, 1, 5);
    sig.AddPoint(12, 25, 2, 6);
    sig.AddPoint(11, 30, 3, 7);
    sig.AddPoint(9, 31, 4, 8);
    sig.NewStroke();
    sig.AddPoint(400, -5, 9, 1);
    sig.TimeStamp = "t";
}

// Nothing the tool prints may hold the key, in either case.
void ExpectKeyNotShown(const Result& r, const std::string& key, const std::string& what) {
    std::string lower = key;
    // tolower is undefined for a negative char, hence the step through unsigned char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& k : {key, lower}) {
        EXPECT_EQ(r.Out.find(k), std::string::npos) << what;
        EXPECT_EQ(r.Err.find(k), std::string::npos) << what << ": " << r.Err;
    }
}

bool IsOneLine(const std::string& s) {
    // The first newline must also be the last character, so "a\n" passes while "a" and "a\nb\n"
    // fail. The empty check is needed: for an empty string size() - 1 wraps round to npos, which
    // is just what find returns when there is no newline.
    return !s.empty() && s.find('\n') == s.size() - 1;
}

} // namespace

// The modes and the ways of giving the key: encode writes what the library
// writes, and decode gives the points back.
TEST(RecordCli, EncodeAndDecodeUnderEveryModeAndKeySource) {
    TestSupport::ScratchDir dir;
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the tool opens it. The spaces and the newline around the key check that a key
    // file may have blanks at its edges.
    std::ofstream(dir / "key.hex") << "  " << Key << "\n";
    std::ofstream(dir / "auto.bin", std::ios::binary) << "any bytes at all\n";
    // Prefix goes in front of the command as a shell assignment, hence the blank that ends it in
    // the environment entry; Option goes among the tool's arguments.
    struct Source {
        const char* Name;
        std::string Prefix, Option;
    };
    const Source sources[] = {
        {"key file", "", "--key-file key.hex"},
        {"environment", "SCRIVEL_KEY=" + Key + " ", ""},
        {"command line", "", "--key " + Key},
        {"auto key file", "", "--auto-key-file auto.bin"},
    };
    // The index is also the number passed to SetEncryptionMode, so the names must stay in the
    // order of the library's mode values.
    const char* modeNames[] = {"none", "des", "safer-k64", "safer-sk64"};
    // Each mode with one source, and DES with every source.
    for (int mode = 0; mode < 4; ++mode)
        for (std::size_t k = 0; k < std::size(sources); ++k) {
            // Keeps 7 of the 16 pairs: none with the key file, DES with all four sources,
            // safer-k64 with the command line and safer-sk64 with the auto key file.
            if (k != static_cast<std::size_t>(mode) && mode != EncryptionDes)
                continue;
            const Source& s = sources[k];
            const std::string what = std::string(modeNames[mode]) + ", " + s.Name;
            const std::string options =
                "--compression 1 --encryption " + std::string(modeNames[mode]) + " " + s.Option;
            Result enc = RunIn(dir, s.Prefix + Tool("encode --save-time " + options), Json);
            ASSERT_EQ(enc.Exit, 0) << what << ": " << enc.Err;

            // Builds the expected record with the settings the options name: compression 1, times
            // saved, and the same key and mode. The auto key file goes through HashKeyFile, as its
            // content is arbitrary bytes and not hex digits; the other sources all carry Key.
            Signature sig;
            SigKeys keys;
            FillSignature(sig);
            sig.SigCompressionMode = 1;
            sig.SaveTimeData = 1;
            if (std::string(s.Name) == "auto key file")
                ASSERT_TRUE(keys.HashKeyFile(sig, (dir / "auto.bin").string()));
            else
                keys.SetKeyString(sig, Key);
            sig.SetEncryptionMode(mode);
            EXPECT_EQ(enc.Out, GetSigString(sig, keys) + "\n") << what;

            // Decode is given the same compression, mode and key again, and reads encode's output
            // with its closing newline still on it.
            Result dec = RunIn(dir, s.Prefix + Tool("decode " + options), enc.Out);
            ASSERT_EQ(dec.Exit, 0) << what << ": " << dec.Err;
            // The pressures 5 to 8 come back as 0 because the record was encoded with --save-time
            // alone; the times 1 to 4 survive.
            EXPECT_NE(dec.Out.find("[[10,20,1,0],[12,25,2,0],[11,30,3,0],[9,31,4,0]]"),
                      std::string::npos)
                << what << ": " << dec.Out;
            ExpectKeyNotShown(enc, Key, what);
            ExpectKeyNotShown(dec, Key, what);
        }
}

TEST(RecordCli, WrongKeyOrModeExitsOneWithoutShowingAKey) {
    TestSupport::ScratchDir dir;
    // One record serves all the cases, so the decode options are the one thing that differs
    // between them.
    Result enc = RunIn(dir, Tool("encode --encryption safer-sk64 --key " + Key), Json);
    ASSERT_EQ(enc.Exit, 0) << enc.Err;
    struct Case {
        const char* Name;
        std::string Options;
    };
    // The last case gives no options at all, so the enciphered record is read as if it were plain.
    const Case cases[] = {
        {"other key", "--encryption safer-sk64 --key " + OtherKey},
        {"other cipher", "--encryption safer-k64 --key " + Key},
        {"no envelope", ""},
    };
    for (const auto& c : cases) {
        Result r = RunIn(dir, Tool("decode " + c.Options), enc.Out);
        // The options themselves are well formed and it is the record that fails to read, so the
        // status is 1 and not 2. Nothing may reach standard output, not even part of a signature.
        EXPECT_EQ(r.Exit, 1) << c.Name;
        EXPECT_TRUE(IsOneLine(r.Err)) << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find("reading sig file"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "") << c.Name;
        ExpectKeyNotShown(r, Key, c.Name);
        ExpectKeyNotShown(r, OtherKey, c.Name);
    }
}

TEST(RecordCli, BadOptionsExitTwoWithOneLine) {
    TestSupport::ScratchDir dir;
    // The blank lies between digits. Blanks around a key are accepted, as the first test shows,
    // but one inside it makes the file unreadable as hex.
    std::ofstream(dir / "bad.hex") << "12 34";
    // Thirty-two characters of which the last, G, is no hex digit. Cutting it off leaves 31 valid
    // digits, so one string serves both the not-hex and the odd-length case.
    const std::string secret = "00112233445566778899AABBCCDDEEFG";
    struct Case {
        const char* Name;
        std::string Command, Input;
    };
    // Each entry is meant to fail for the reason in its name, so the rest of it stays valid. The
    // key that is too long, for example, has 130 hex digits: an even count, making 65 bytes, which
    // leaves its length as the only objection.
    const Case cases[] = {
        {"cipher without a key", Tool("encode --encryption des"), Json},
        {"two key sources", Tool("decode --encryption 1 --key 00 --key-file bad.hex"), ""},
        {"key not hex", Tool("encode --encryption 1 --key " + secret), Json},
        {"key of odd length", Tool("encode --encryption 1 --key " + secret.substr(0, 31)), Json},
        {"key too long", Tool("encode --encryption 1 --key " + std::string(130, 'A')), Json},
        {"key file not hex", Tool("encode --encryption 1 --key-file bad.hex"), Json},
        {"key file missing", Tool("encode --encryption 1 --key-file missing"), Json},
        {"auto key file missing", Tool("decode --auto-key-file missing"), "00"},
        {"key in the environment not hex", "SCRIVEL_KEY=" + secret + " " + Tool("decode"), "00"},
        {"unknown mode", Tool("encode --encryption rot13 --key 00"), Json},
        {"negative compression", Tool("encode --compression -1"), Json},
        {"convert both ways", Tool("convert --to-file a --from-file b"), ""},
        {"convert neither way", Tool("convert"), ""},
        {"convert missing input", Tool("convert --from-file missing"), ""},
        {"convert bad hex", Tool("convert --to-file out.sig"), "ABC"},
        {"info bad hex", Tool("info"), "0x00"},
        {"info missing file", Tool("info --from-file missing"), ""},
        {"decode directory", Tool("decode --from-file ."), ""},
        {"info unknown option", Tool("info --verbose"), ""},
    };
    for (const auto& c : cases) {
        Result r = RunIn(dir, c.Command, c.Input);
        EXPECT_EQ(r.Exit, 2) << c.Name << ": " << r.Err;
        EXPECT_TRUE(IsOneLine(r.Err)) << c.Name << ": " << r.Err;
        EXPECT_EQ(r.Out, "") << c.Name;
        // Looks for the 31 digits common to both uses of the secret, so an error message that
        // quotes either form is caught.
        ExpectKeyNotShown(r, secret.substr(0, 31), c.Name);
    }
    // Text that is not a signature string makes no file.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.sig"));
}

TEST(RecordCli, InfoPrintsCountsEnvelopeBlocksAndReceipts) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "key.hex") << Key;
    Signature sig;
    SigKeys keys;
    FillSignature(sig);
    sig.SaveSigInfo = sig.SaveTimeData = 1;
    keys.SetKeyString(sig, Key);
    sig.SetEncryptionMode(EncryptionDes);
    // The hex string and the receipts are taken while the mode is still DES; further down the same
    // signature is switched to no encryption to measure its plain length.
    const std::string hex = GetSigString(sig, keys);
    const std::string receipt = GetSigReceiptAscii(sig);
    const std::string keyReceipt = keys.GetKeyReceiptAscii();
    SigFile plainRecord;
    sig.SetEncryptionMode(EncryptionNone);
    WriteSigFile(sig, keys, plainRecord);
    const std::int32_t plain = plainRecord.GetLength();
    // Rounds up to whole 8-byte cipher blocks. A plain record of 41 bytes needs (41 + 7) / 8 = 6
    // blocks with 48 - 41 = 7 pad bytes, one of 40 bytes needs 5 with none.
    const std::int32_t blocks = (plain + 7) / 8;

    Result r = RunIn(dir, Tool("info --encryption des --key-file key.hex"), hex + "\n");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // The enciphered record is 16 bytes longer than its blocks. The bounds count both edge points:
    // x runs from 9 to 400, so the width is 400 - 9 + 1 = 392, and y from -5 to 31, so the height
    // is 31 + 5 + 1 = 37.
    EXPECT_EQ(r.Out,
              "strokes: 2\npoints: 5\nrecord: " + std::to_string(16 + 8 * blocks) +
                  " bytes, plain record " + std::to_string(plain) + " bytes\nenvelope: DES, " +
                  std::to_string(blocks) + " cipher blocks, " + std::to_string(8 * blocks - plain) +
                  " pad bytes\nblocks: information, time\nsignature receipt: " + receipt +
                  "\nkey receipt: " + keyReceipt + "\nbounds: x 9, y -5, width 392, height 37\n");

    Result j = RunIn(dir, Tool("info --json --encryption 1 --key-file key.hex"), hex);
    ASSERT_EQ(j.Exit, 0) << j.Err;
    for (const std::string& piece :
         {std::string("\"points\": 5"), std::string("\"cipher\": \"DES\""),
          "\"cipherBlocks\": " + std::to_string(blocks), "\"sigReceipt\": \"" + receipt + "\"",
          "\"keyReceipt\": \"" + keyReceipt + "\"", std::string("\"information\"")})
        EXPECT_NE(j.Out.find(piece), std::string::npos) << piece << "\n" << j.Out;

    // A plain record without blocks, and no key: receipt 00000000.
    Result p = RunIn(dir, Tool("encode") + " | " + Tool("info"), Json);
    // The status of a pipe is that of its last command, here info. A failure in encode would have
    // to show in what info makes of its input.
    ASSERT_EQ(p.Exit, 0) << p.Err;
    EXPECT_NE(p.Out.find("envelope: none\nblocks: none\n"), std::string::npos) << p.Out;
    EXPECT_NE(p.Out.find("key receipt: 00000000\n"), std::string::npos) << p.Out;
}

// A string becomes a file of the record's bytes and back; encode and decode
// reach the same files directly.
TEST(RecordCli, ConvertAndSignatureFiles) {
    auto files = TestSupport::SignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "recorded signatures not present";
    auto rec = Sim::LoadRecordedSignature(files.front());
    ASSERT_TRUE(rec);
    Signature sig;
    SigKeys keys;
    for (const auto& stroke : rec->Strokes()) {
        sig.NewStroke();
        for (const auto& p : stroke)
            sig.AddPoint(p.X, p.Y, p.Time, p.Pressure);
    }
    // Pressures are saved but times are not, so the times in the recording play no part in the
    // file comparisons below.
    sig.SavePressureData = 1;
    keys.SetKeyString(sig, Key);
    sig.SetEncryptionMode(EncryptionSaferK64);
    const std::string hex = GetSigString(sig, keys);

    TestSupport::ScratchDir dir;
    std::ofstream(dir / "key.hex") << Key;
    Result to = RunIn(dir, Tool("convert --to-file a.sig"), "  " + hex + "\n");
    ASSERT_EQ(to.Exit, 0) << to.Err;
    EXPECT_EQ(to.Out, "");
    SigFile bytes;
    HexToSigFile(hex, bytes);
    // The string is built with an explicit length because a record may contain zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ(Slurp(dir / "a.sig"), std::string(reinterpret_cast<const char*>(bytes.GetData()),
                                                static_cast<std::size_t>(bytes.GetLength())));
    Result from = RunIn(dir, Tool("convert --from-file a.sig"));
    ASSERT_EQ(from.Exit, 0) << from.Err;
    EXPECT_EQ(from.Out, hex + "\n");

    // decode reads the file as the signature imports it.
    Result dec =
        RunIn(dir, Tool("decode --from-file a.sig --encryption safer-k64 --key-file key.hex"));
    ASSERT_EQ(dec.Exit, 0) << dec.Err;
    // A full circle: decode's JSON, encoded again with the same saved data, mode and key, must
    // give the identical file. Mode 2 is safer-k64 by number.
    Result again = RunIn(dir,
                         Tool("encode --save-pressure --encryption 2 --key-file key.hex "
                              "--to-file b.sig"),
                         dec.Out);
    ASSERT_EQ(again.Exit, 0) << again.Err;
    EXPECT_EQ(again.Out, "");
    EXPECT_EQ(Slurp(dir / "b.sig"), Slurp(dir / "a.sig"));

    // The hex is good and only the destination fails, which makes this status 1, unlike the
    // refused input that gives 2.
    Result unwritable = RunIn(dir, Tool("convert --to-file no-such-dir/x.sig"), hex);
    EXPECT_EQ(unwritable.Exit, 1);
    EXPECT_TRUE(IsOneLine(unwritable.Err)) << unwritable.Err;
    // On Linux /dev/full opens normally and then fails writes with "no space left", so this passes
    // only if the tool checks the write and not just the open.
    Result full = RunIn(dir, Tool("encode --to-file /dev/full"), Json);
    EXPECT_EQ(full.Exit, 1) << full.Err;
}

TEST(RecordCli, EachVerbHasItsHelp) {
    TestSupport::ScratchDir dir;
    for (const char* verb : {"encode", "decode", "info", "convert"}) {
        Result r = RunIn(dir, Tool(std::string(verb) + " --help"));
        EXPECT_EQ(r.Exit, 0) << verb;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.Out.rfind(std::string("usage: scrivel ") + verb, 0), 0u) << r.Out;
        EXPECT_NE(r.Out.find("Exit status"), std::string::npos) << verb;
        // The other three verbs take a key and must name the variable that can supply it; convert
        // changes the form of a record without opening it.
        if (std::string(verb) != "convert") {
            EXPECT_NE(r.Out.find("SCRIVEL_KEY"), std::string::npos) << verb;
        }
    }
}

// The key receipt folds the key bytes without hashing: up to 4 bytes it is
// the key, up to 7 it leaves a few bytes to guess. Those keys warn when they
// encipher, and info names the reason in place of their receipt; the records
// still read, and the library's receipt is what it always was.
TEST(RecordCli, ShortKeysWarnWhenEncipheringAndInfoWithholdsTheirReceipt) {
    TestSupport::ScratchDir dir;
    struct KeyCase {
        std::string Key;
        int Bytes;
    };
    // The lengths sit on both sides of the limit: 7 bytes is the longest key that warns and 8 the
    // shortest that does not. Bytes is half the number of digits and must be kept in step by hand,
    // since it goes into the expected messages.
    for (const KeyCase& c : {KeyCase{"5EC2E7A9", 4}, KeyCase{"0A", 1}, KeyCase{"00112233445566", 7},
                             KeyCase{"0011223344556677", 8}}) {
        SCOPED_TRACE(c.Key);
        const bool shortKey = c.Bytes < 8;
        Signature sig;
        SigKeys keys;
        keys.SetKeyString(sig, c.Key);
        const std::string receipt = keys.GetKeyReceiptAscii();
        // For a key of 4 bytes the receipt is the key itself in lower case, which is why
        // ExpectKeyNotShown searches for that spelling too.
        if (c.Bytes == 4) {
            EXPECT_EQ(receipt, "5ec2e7a9");
        }
        const std::string key = " --encryption des --key " + c.Key;

        // The record goes to a file, so later commands can read it and standard error holds the
        // warning alone.
        Result enc = RunIn(dir, Tool("encode" + key + " --to-file s.sig"), Json);
        ASSERT_EQ(enc.Exit, 0) << enc.Err;
        const std::string warning = "scrivel: encode: warning: the key has " +
                                    std::to_string(c.Bytes) + (c.Bytes == 1 ? " byte" : " bytes");
        if (shortKey) {
            EXPECT_TRUE(IsOneLine(enc.Err)) << enc.Err;
            EXPECT_EQ(enc.Err.rfind(warning, 0), 0u) << enc.Err;
        } else {
            EXPECT_EQ(enc.Err, "");
        }
        ExpectKeyNotShown(enc, c.Key, "encode");

        Result info = RunIn(dir, Tool("info --from-file s.sig" + key));
        ASSERT_EQ(info.Exit, 0) << info.Err;
        EXPECT_NE(info.Out.find("strokes: 2\n"), std::string::npos) << info.Out;
        Result json = RunIn(dir, Tool("info --json --from-file s.sig" + key));
        ASSERT_EQ(json.Exit, 0) << json.Err;
        if (shortKey) {
            EXPECT_NE(
                info.Out.find("key receipt: withheld (the key has " + std::to_string(c.Bytes)),
                std::string::npos)
                << info.Out;
            // Beyond the notice that the receipt is withheld, its value must not turn up elsewhere
            // in the output.
            EXPECT_EQ(info.Out.find(receipt), std::string::npos) << info.Out;
            // The match spans two lines, so it also fixes the order of the two fields and the
            // two-space indent.
            EXPECT_NE(
                json.Out.find("\"keyReceipt\": null,\n  \"keyReceiptWithheld\": \"the key has"),
                std::string::npos)
                << json.Out;
            EXPECT_EQ(json.Out.find(receipt), std::string::npos) << json.Out;
        } else {
            EXPECT_NE(info.Out.find("key receipt: " + receipt + "\n"), std::string::npos)
                << info.Out;
            EXPECT_NE(json.Out.find("\"keyReceipt\": \"" + receipt + "\""), std::string::npos);
            EXPECT_EQ(json.Out.find("keyReceiptWithheld"), std::string::npos);
        }
        for (const Result& r : {info, json}) {
            EXPECT_EQ(r.Err, ""); // reading warns of nothing
            ExpectKeyNotShown(r, c.Key, "info");
        }

        // The record reads back; writing it plain under the key warns of nothing.
        Result dec = RunIn(dir, Tool("decode --from-file s.sig" + key));
        EXPECT_EQ(dec.Exit, 0) << dec.Err;
        EXPECT_NE(dec.Out.find("[400,-5"), std::string::npos) << dec.Out;
        EXPECT_EQ(dec.Err, "");
        Result plain = RunIn(dir, Tool("encode --key " + c.Key), Json);
        EXPECT_EQ(plain.Exit, 0);
        EXPECT_EQ(plain.Err, "");
    }

    // The other verbs that encipher warn the same way.
    for (const std::string verb :
         {"capture --simulate --speed 0", "edit --undo-last --from-file s.sig"}) {
        const std::string key = " --encryption des --key 5EC2E7A9";
        // Rewrites s.sig under the 4-byte key for the edit round, which has to read it back; the
        // capture round simulates its strokes. This encode may warn as well, so only its status is
        // checked.
        Result enc = RunIn(dir, Tool("encode" + key + " --to-file s.sig"), Json);
        ASSERT_EQ(enc.Exit, 0) << enc.Err;
        Result r = RunIn(dir, Tool(verb + key));
        EXPECT_EQ(r.Exit, 0) << verb << ": " << r.Err;
        // The match begins after the verb's name, so the same text serves both verbs.
        EXPECT_NE(
            r.Err.find(": warning: the key has 4 bytes; a key shorter than 8 bytes is quickly "
                       "guessed"),
            std::string::npos)
            << verb << ": " << r.Err;
    }
}
