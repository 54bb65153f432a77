// Writes the seed corpus of every fuzz target: real records of the built-in
// signature, of a small hand-made one and of the recorded signatures (read
// where they lie), real pad streams, real graphic commands, a real
// configuration file. Nothing here is kept in the source tree.
//
//   fuzz_seeds OUTPUT-DIR [RECORDINGS-DIR]
//
// OUTPUT-DIR/<target>/ is emptied and refilled for each target.

#include "FuzzSealKeys.h"
#include "FuzzSupport.h"
#include "SignatureJson.h"
#include "lcd/LCDGraphicBitmap.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/EvdevPad.h"
#include "sim/PadScript.h"
#include "sim/PadSimulator.h"
#include "sim/PadWire.h"
#include "sim/RecordedSignature.h"
#include "sim/TransportWire.h"
#include "storage/BlockCrypt.h"
#include "storage/IsoSignature.h"
#include "storage/SigString.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/Seal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <linux/input-event-codes.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Orvane;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes each seed to Root/target/name. The first Add for a target empties that target's
// directory, so one Corpus must serve the whole run: a second one over the same root would wipe
// what the first wrote. Names must differ within a target, since opening the stream replaces a
// file of the same name while Count still rises.
class Corpus {
public:
    explicit Corpus(fs::path root) : Root(std::move(root)) {}

    void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
        const fs::path dir = Root / target;
        // insert().second is true just for the first sight of a target, so files left by an
        // earlier run go away and the seeds of this run stay. Without the set each Add would
        // delete the seed before it.
        if (Emptied.insert(target).second) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ++Count;
    }
    // Forwards to the byte overload, so Count rises once per seed. The length comes from the
    // string, so embedded zero bytes and values above 0x7F reach the file unchanged.
    void Add(const std::string& target, const std::string& name, const std::string& text) {
        Add(target, name, Bytes(text.begin(), text.end()));
    }
    std::size_t Written() const { return Count; }

private:
    fs::path Root;
    // Targets whose directory this run has already emptied and created.
    std::set<std::string> Emptied;
    std::size_t Count = 0;
};

// Concatenates the parts in order. A braced part is a list of byte values: {48, 24} gives the two
// bytes 48 and 24, not 48 copies of 24.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Low byte first, the order InputReader::Int16 reads. The wide parameter lets values above 32767
// through, and just the low 16 bits are kept: 2150 is 0x0866 and becomes 66 08, and -1 becomes FF
// FF.
Bytes Int16(std::int32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// Copies the bytes out, so the result outlives the SigFile, unlike the view that Fuzz::BytesOf
// returns.
Bytes BytesOf(const SigFile& f) {
    return Bytes(f.GetData(), f.GetData() + f.GetLength());
}

// A signature to write seeds from: strokes with time and pressure, and texts.
struct Source {
    // Leads the seed file names made from this source, so two sources with one name would
    // overwrite each other's seeds.
    std::string Name;
    std::vector<Stroke> Strokes;
    std::string TimeStamp;
    std::string Annotate;
};

// Clears the signature before setting the strokes and texts. The positions, sizes and flags are
// fixed and repeated in ContentOf; change both together, or the JSON seed no longer describes the
// same signature as the record seeds.
void Fill(Signature& sig, const Source& s) {
    sig.ClearSignature();
    sig.Strokes = s.Strokes;
    sig.TimeStamp = s.TimeStamp;
    sig.Annotate = s.Annotate;
    sig.DisplayTimeStampPos = {10, 20, 0, 0};
    sig.DisplayTimeStampSize = 12;
    sig.DisplayTimeStamp = 1;
    sig.ImageAnnotatePos = {-5, 300, 0, 0};
    sig.ImageAnnotate = 1;
}

// The same signature as the tool's JSON reads and prints it.
SigContent ContentOf(const Source& s) {
    SigContent c;
    for (const Stroke& stroke : s.Strokes) {
        // A stroke without points still gets its own entry, so the empty third stroke of HandMade
        // survives into the JSON.
        c.Strokes.emplace_back();
        for (const StrokePoint& p : stroke.Points)
            c.Strokes.back().Points.push_back({p.X, p.Y, p.Time, p.Pressure});
    }
    c.TimeStamp = s.TimeStamp;
    c.Annotate = s.Annotate;
    // X, Y, size and flag, with the same numbers that Fill puts into separate fields.
    c.DisplayTimeStamp = {10, 20, 12, true};
    c.ImageAnnotate = {-5, 300, 0, true};
    return c;
}

// Strokes of a recording scaled into the default logical range.
std::vector<Stroke> StrokesOf(Sim::RecordedSignature recording) {
    // The recording is taken by value because ScaleInto changes it. main passes the built-in one
    // here and then writes the same object out as text, which has to keep its unscaled
    // coordinates.
    recording.ScaleInto(0, 0, 2150, 1400);
    std::vector<Stroke> strokes;
    for (const auto& samples : recording.Strokes()) {
        Stroke s;
        for (const Sim::PenSample& p : samples)
            s.Points.emplace_back(p.X, p.Y, p.Time, p.Pressure);
        strokes.push_back(std::move(s));
    }
    return strokes;
}

// Strokes chosen for their edges. The first has a small step (+1, +2), a larger one (+79, -52) and
// then a Y of 70000, which does not fit 16 bits. Then come a single point, an empty stroke, and
// one whose two points lie 65535 apart on both axes. Times run on from stroke to stroke, and
// pressure touches 0 and 1023.
Source HandMade() {
    Source s;
    s.Name = "handmade";
    s.Strokes = {
        {{{100, 200, 0, 300}, {101, 202, 10, 320}, {180, 150, 20, 1023}, {-40, 70000, 30, 0}}},
        {{{5, 5, 40, 10}}},
        {},
        {{{32767, -32768, 50, 500}, {-32768, 32767, 60, 501}}},
    };
    s.TimeStamp = "2024-05-17 09:30:00";
    // A two-byte UTF-8 letter, a CR LF pair and a lone CR at the end, so byte length differs from
    // character count and both kinds of line end occur.
    s.Annotate = "caf\xc3\xa9\r\nline two\r";
    return s;
}

// The recording text format: a count, then "X Y T B AZ AL P" per sample.
std::string RecordingText(const Sim::RecordedSignature& r) {
    // B is 0 on the sample that starts a stroke and 1 on the others; AZ and AL are constant, and
    // 1000 is added to each time. A starting sample at 10, 20 with time 5 and pressure 300 becomes
    // "10 20 1005 0 1260 400 300".
    std::string out = std::to_string(r.Samples.size()) + "\r\n";
    for (const Sim::PenSample& s : r.Samples)
        out += std::to_string(s.X) + " " + std::to_string(s.Y) + " " +
               std::to_string(1000 + s.Time) + " " + (s.StartsStroke ? "0" : "1") + " 1260 400 " +
               std::to_string(s.Pressure) + "\r\n";
    return out;
}

// Writes each source under the 12 record settings, with and without the optional blocks, so up to
// 24 records per source. One record feeds several targets, each with the lead bytes that target
// expects.
void RecordSeeds(Corpus& corpus, const std::vector<Source>& sources) {
    for (const Source& source : sources) {
        for (std::size_t i = 0; i < Fuzz::RecordSettingCount; ++i) {
            // Goes in front of the record, because the record does not say which settings it was
            // written with and the target turns this byte back into them. Selector 7 gives
            // compression entry 7 % 3 = 1 and encryption entry 7 / 3 = 2, so compression 1 with
            // EncryptionSaferK64.
            const auto selector = static_cast<std::uint8_t>(i);
            const Fuzz::RecordSetting setting = Fuzz::RecordSettingOf(selector);
            for (int blocks = 0; blocks < 2; ++blocks) {
                Signature sig;
                SigKeys keys;
                Fill(sig, source);
                // Sets FuzzKey under each setting, EncryptionNone included. It follows Fill, which
                // clears the signature first.
                Fuzz::ApplyRecordSetting(sig, keys, setting);
                // The three flags go on or off together, so a seed holds all of these blocks or
                // none; mixtures are left for the fuzzer to find.
                sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData =
                    static_cast<std::uint8_t>(blocks);
                SigFile record;
                if (!WriteSigFile(sig, keys, record))
                    continue; // a setting this build cannot write yet
                const Bytes body = BytesOf(record);
                const std::string name = source.Name + "-c" + std::to_string(setting.Compression) +
                                         "-e" + std::to_string(setting.Encryption) +
                                         (blocks ? "-blocks" : "");
                const Bytes seed = Join({{selector}, body});
                corpus.Add("fuzz_SigRecord", name, seed);
                // Hex of the record alone. The selector in front of it stays one raw byte, not two
                // hex digits.
                const std::string hex = SigFileToHex(record);
                corpus.Add("fuzz_SetSigString", name,
                           Join({{selector}, Bytes(hex.begin(), hex.end())}));
                corpus.Add("fuzz_SigRecordFile", name, seed);
                // This target's seeds carry no selector byte, so just the unenciphered records
                // with compression 0 or 1 are given to it, as hex text ending in a newline.
                if (setting.Encryption == EncryptionNone && setting.Compression <= 1)
                    corpus.Add("fuzz_SigString", name, Cli::ToHex(body) + "\n");
                // Drawing: the justification modes over the same record; the
                // cipher modes only lead to the same strokes.
                if (setting.Encryption != EncryptionNone)
                    continue;
                // Five modes over 3 compressions, with and without blocks, make up to 30 drawing
                // seeds per source.
                for (std::uint8_t mode : {0, 1, 5, 6, 10}) {
                    // A fixed header of 17 bytes: selector, mode, six 16-bit values, a pair of
                    // single bytes after the first of those, and one closing byte. The record
                    // starts right behind it, so adding or dropping a field here shifts the record
                    // for the target. 2150 by 1400 is the range StrokesOf scales into.
                    const Bytes header = Join({{selector, mode},
                                               Int16(20),
                                               {48, 24},
                                               Int16(100),
                                               Int16(60),
                                               Int16(2150),
                                               Int16(1400),
                                               Int16(410),
                                               {0x10}});
                    corpus.Add("fuzz_DrawSignature", name + "-j" + std::to_string(mode),
                               Join({header, body}));
                }
            }
        }
        // Stands outside the settings loop, as the JSON depends on no record setting: one seed per
        // source.
        corpus.Add("fuzz_SignatureJson", source.Name + ".json",
                   Cli::FormatSignatureJson(Cli::SignatureToJson(ContentOf(source))));
    }
}

// Writes one record per source and enciphers it three times, once per cipher. The seed holds the
// enciphered bytes together with cipher number and key, so the target has what it needs to
// decipher them.
void CipherSeeds(Corpus& corpus, const std::vector<Source>& sources) {
    for (const Source& source : sources) {
        Signature sig;
        Fill(sig, source);
        sig.SigCompressionMode = 1;
        SigFile plain;
        WriteSigFile(sig, {}, plain);
        for (std::uint8_t c = 1; c <= 3; ++c) {
            // The same plain record is the input of all three passes, so its position goes back to
            // the start before each.
            plain.Rewind();
            SigFile sealed;
            CipherKey key;
            std::copy(std::begin(Fuzz::FuzzKey), std::end(Fuzz::FuzzKey), key.begin());
            BlockCryptSigFile(CryptDirection::Encrypt, static_cast<BlockCipher>(c), key, plain,
                              sealed);
            // Header layout: the cipher number, the whole key, one zero byte, then the enciphered
            // record. The number is the BlockCipher value itself, so the loop bounds must follow
            // that enumeration.
            Bytes header = {c};
            header.insert(header.end(), key.begin(), key.end());
            header.push_back(0);
            corpus.Add("fuzz_BlockCrypt", source.Name + "-cipher" + std::to_string(c),
                       Join({header, BytesOf(sealed)}));
        }
    }
}

// Seals made with the fuzz target's fixed keys: plain, for one recipient
// (compact) and for two (JSON), and a few that fail at each stage.
void SealSeeds(Corpus& corpus) {
    ScrivelControl control;
    SigContent content;
    content.Strokes = {{{{10, 20, 1000, 300}, {15, 25, 1010, 400}}}, {{{100, 200, 1100, 0}}}};
    control.SetSigContent(content);
    // The seals are bound to the hash of the shared fuzz document, so a target checking them
    // against another text would stop at the hash.
    const std::string body = Fuzz::FuzzDocument();
    const Seal::Document doc = Seal::HashDocument(body.data(), body.size(), "doc");
    Seal::Options options;
    options.Station = "fuzz";
    options.SignedAt = "2027-01-01T12:00:00Z";
    std::string plain, one, two;
    control.SealSignature(doc, Fuzz::StationKey(true), options, plain);
    // The one options object is reused and its recipient list grows from none to one to two. The
    // three SealSignature calls must therefore stay in this order for each seal to match its seed
    // name.
    options.Recipients = {Fuzz::RecipientKey(false)};
    control.SealSignature(doc, Fuzz::StationKey(true), options, one);
    Seal::KeyPair other;
    // A new key pair on each run, so the two-recipient seed differs from run to run. The private
    // half is dropped when the function returns; the fixed recipient key is the one that can still
    // open this seal.
    Seal::GenerateKey(Seal::KeyUse::Encrypt, other);
    options.Recipients.push_back(other.PublicJwk);
    control.SealSignature(doc, Fuzz::StationKey(true), options, two);
    corpus.Add("fuzz_SealReader", "plain", plain);
    corpus.Add("fuzz_SealReader", "one-recipient", one);
    corpus.Add("fuzz_SealReader", "two-recipients", two);
    // Cuts off the last dot and what follows, leaving a compact seal one part short.
    corpus.Add("fuzz_SealReader", "two-parts", plain.substr(0, plain.rfind('.')));
    // Has the shape of a JSON seal but lacks the ciphertext and the recipients, so it tries the
    // handling of absent members.
    corpus.Add("fuzz_SealReader", "json", std::string("{\"protected\":\"e30\",\"iv\":\"\"}"));
}

void KeyFileSeeds(Corpus& corpus, const std::vector<fs::path>& recordings) {
    // Nothing but the lead byte, so the key material behind it is empty.
    corpus.Add("fuzz_KeyFile", "empty", Bytes{0x3F});
    // The literal is split after \x07 because a hex escape takes in every hex digit that follows:
    // the c of "correct" would otherwise become part of the number.
    corpus.Add("fuzz_KeyFile", "phrase",
               "\x07"
               "correct horse battery staple");
    // Whole files as a host would name them for a key: a recording serves.
    for (std::size_t i = 0; i < recordings.size() && i < 3; ++i) {
        // Reads the first three paths in sorted order as raw bytes, including files that main
        // could not load as recordings. A file that cannot be opened reads as empty and leaves a
        // seed of the lead byte alone.
        std::ifstream in(recordings[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        corpus.Add("fuzz_KeyFile", "file" + std::to_string(i), std::string(1, '\xFF') + text);
    }
}

void KeySeeds(Corpus& corpus) {
    // Upper, lower and mixed case, an odd digit count, and a text far longer than the others.
    const std::string texts[] = {"0123456789ABCDEF", "0123456789abcdef", "A", "1F2e3D",
                                 std::string(130, '7')};
    // Names the seeds and sets the lead bytes 9, 49, 89, 129 and 169. Where char is signed the
    // last two turn negative, but Add converts them back to the same byte. An eighth text would
    // pass 255 and wrap.
    int n = 0;
    for (const std::string& t : texts) {
        // The first byte sizes the buffer the key is written back into.
        corpus.Add("fuzz_KeyHexText", "key" + std::to_string(n),
                   std::string(1, static_cast<char>(9 + 40 * n)) + t);
        ++n;
    }
}

// Parameter header of the decoder target: window, logical size, rotation.
Bytes Mapping(std::uint8_t rotation) {
    // Thirteen bytes: six 16-bit values and the rotation. The window is 2650 - 500 = 2150 wide,
    // the same as the logical width, and 2100 - 350 = 1750 high against 1400, so X keeps its scale
    // while Y shrinks by 0.8.
    return Join(
        {Int16(500), Int16(350), Int16(2650), Int16(2100), Int16(2150), Int16(1400), {rotation}});
}

void DecoderSeeds(Corpus& corpus) {
    const std::vector<Sim::PenSample> script = Sim::BuiltInScript();
    for (int faulty = 0; faulty < 2; ++faulty) {
        // A new simulator for each pass, so the clean stream is encoded with no faults set and the
        // faulty one starts from the same state.
        Sim::PadSimulator pad;
        if (faulty) {
            Sim::PadFaults f;
            // The periods are different primes, so the faults wander through the stream instead of
            // striking the same place in each packet.
            f.DropEveryNthByte = 97;
            f.CorruptEveryNthByte = 61;
            f.GarbageEveryNthPacket = 13;
            f.Garbage = {0xFF, 0x00, 0x93};
            pad.SetFaults(f);
        }
        Bytes stream;
        for (const Sim::WireChunk& c : pad.EncodeScript(script))
            stream.insert(stream.end(), c.Bytes.begin(), c.Bytes.end());
        // A leading reply byte, then pieces of the stream.
        constexpr std::size_t Piece = 1500;
        // At most six pieces of 1500 bytes, so whatever lies past 9000 bytes is not written. The
        // cuts ignore packet ends, and a later piece can start in the middle of a packet.
        for (std::size_t at = 0, k = 0; at < stream.size() && k < 6; at += Piece, ++k) {
            Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() +
                            static_cast<std::ptrdiff_t>(std::min(stream.size(), at + Piece)));
            // The rotation byte runs 0, 1, 2, 3, 0, 1 over the pieces, so each rotation occurs
            // once four pieces exist.
            corpus.Add("fuzz_PadDecoder",
                       std::string(faulty ? "faulty" : "clean") + "-" + std::to_string(k),
                       Join({Mapping(static_cast<std::uint8_t>(k % 4)), {0x14}, piece}));
        }
    }
    // Reports of other kinds than the pen points that fill the streams above, put back to back
    // into one seed with two loose bytes behind them.
    const Sim::Packet serial = Sim::ReportPacket(Sim::ReportSerialNumber, 0x12, 0x34, 0x56);
    const Sim::Packet status = Sim::ReportPacket(Sim::ReportStatusCommand, 0x00, 0x00, 0x5A);
    const Sim::Packet pressure = Sim::PressurePacket(700, true, true);
    corpus.Add("fuzz_PadDecoder", "reports",
               Join({Mapping(0),
                     {0x04},
                     Bytes(serial.begin(), serial.end()),
                     Bytes(status.begin(), status.end()),
                     Bytes(pressure.begin(), pressure.end()),
                     {0x9C, 0x0B}}));
}

// The pieces of a stream, each led by its length less one, as the transport
// targets read them; the sizes repeat until the stream is used up.
Bytes Pieces(const Bytes& stream, std::initializer_list<std::size_t> sizes) {
    // The lead byte holds length - 1, so a size must lie in 1 to 256: 0 would never advance, and
    // 257 would be written as 0. The size list must not be empty either. Twelve bytes with sizes
    // 3, 7, 1, 5 become pieces of 3, 7, 1 and 1, each behind its lead byte, 16 bytes in all.
    Bytes out;
    std::vector<std::size_t> cycle(sizes);
    for (std::size_t at = 0, k = 0; at < stream.size(); ++k) {
        // The last piece is clipped to what is left of the stream.
        const std::size_t n = std::min(cycle[k % cycle.size()], stream.size() - at);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return out;
}

Bytes SerialStream(const std::vector<Sim::PenSample>& script, std::size_t limit) {
    Sim::PadSimulator pad;
    Bytes stream;
    for (const Sim::WireChunk& c : pad.EncodeScript(script))
        stream.insert(stream.end(), c.Bytes.begin(), c.Bytes.end());
    // The min makes this a cut only; a bare resize to the limit would pad a short stream with zero
    // bytes.
    stream.resize(std::min(stream.size(), limit));
    return stream;
}

void HidSeeds(Corpus& corpus, const std::vector<Sim::PenSample>& script) {
    // Report descriptors: the simulated pad's in several shapes, and one
    // with pushed and popped globals, several numbered reports, 4-byte
    // values, local and long items.
    for (const auto& [length, id] : {std::pair<std::int32_t, std::uint8_t>{8, 0},
                                     {9, 0},
                                     {9, 3},
                                     {64, 0},
                                     {4096, 1},
                                     {65, 255}})
        corpus.Add("fuzz_HidReportDescriptor",
                   "pad-" + std::to_string(length) + "-id" + std::to_string(id),
                   Sim::HidPadReportDescriptor(length, id));
    corpus.Add("fuzz_HidReportDescriptor", "mixed",
               Bytes{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95,
                     0x07, 0x81, 0x02, 0xA4, 0x85, 0x02, 0x77, 0x10, 0x00, 0x00, 0x00, 0x97,
                     0x03, 0x00, 0x00, 0x00, 0x81, 0x02, 0x91, 0x02, 0xB4, 0x95, 0x3F, 0x91,
                     0x02, 0xFE, 0x01, 0x22, 0x7F, 0x0A, 0x34, 0x12, 0xC0});

    // Input reports as hidraw hands them over, each a whole report.
    const Bytes stream = SerialStream(script, 600);
    for (const auto& [length, id] :
         {std::pair<std::int32_t, std::uint8_t>{8, 0}, {9, 0}, {9, 3}, {33, 7}, {64, 0}}) {
        // One buffer of equally long reports laid end to end; the wire length is the step from one
        // to the next.
        const Bytes reports = Sim::HidInputReports(stream, length, id);
        const std::size_t wire = Sim::HidWireReportLength(length, id);
        // Bit 0 of the first byte says whether an id byte follows the 16-bit length - 1, and the
        // id is stored less one as well. Length 33 with id 7 gives 81 20 00 06; length 8 without
        // an id gives 80 07 00. Storing an id of 0 would wrap to 255, so it is left out.
        Bytes seed = Join({{static_cast<std::uint8_t>(0x80 | (id != 0))}, Int16(length - 1)});
        if (id != 0)
            seed.push_back(static_cast<std::uint8_t>(id - 1));
        // Takes whole reports and stops before a remainder shorter than one.
        for (std::size_t at = 0; at + wire <= reports.size(); at += wire) {
            seed.push_back(0x80); // the whole report
            seed.insert(seed.end(), reports.begin() + static_cast<std::ptrdiff_t>(at),
                        reports.begin() + static_cast<std::ptrdiff_t>(at + wire));
        }
        // A short report and a cut one at the end.
        seed.insert(seed.end(), {0x03, 0x00, 0x1F, 0x99, 0x83, 0x00, 0x1F});
        corpus.Add("fuzz_HidReport", "pad-" + std::to_string(length) + "-id" + std::to_string(id),
                   seed);
    }
}

// The pen's frames for fuzz_EvdevStream: the device (pressure and
// BTN_TOUCH, the simulated pen's ranges), then each event as its index in
// the target's table and its value; a run lost in an overflow, and the
// device unplugged at the end.
void EvdevSeeds(Corpus& corpus, const std::vector<Sim::PenSample>& script) {
    // These numbers are positions in the target's event table and must change with it. An absolute
    // axis other than X and Y falls to 2, a key other than the pen tool to 5, and other event
    // types to 7. All stay below 8, which leaves the top bit free for the lost mark.
    const auto index = [](const EvdevEvent& e) -> std::uint8_t {
        if (e.Type == EV_ABS)
            return e.Code == ABS_X ? 0 : e.Code == ABS_Y ? 1 : 2;
        if (e.Type == EV_KEY)
            return e.Code == BTN_TOOL_PEN ? 4 : 5;
        return 7;
    };
    const auto frames = Sim::EvdevPad::FramesOf(script, {});
    for (const bool overflow : {false, true}) {
        Bytes seed = Join({{0x03}, Int16(0), Int16(21500), Int16(0), Int16(17500), Int16(0),
                           Int16(4092)});
        for (std::size_t i = 0; i < frames.size() && i < 300; ++i) {
            // Whole frames 100 to 119 are marked lost, so the loss starts and ends on a frame
            // boundary.
            const bool lost = overflow && i >= 100 && i < 120;
            for (const EvdevEvent& e : frames[i]) {
                // Each event takes five bytes: its index, with the top bit set when lost, and the
                // value low byte first. A lost ABS_Y of 300 is 81 2C 01 00 00. The unsigned cast
                // gives negative values their two's complement bytes.
                seed.push_back(static_cast<std::uint8_t>(index(e) | (lost ? 0x80 : 0)));
                for (int b = 0; b < 4; ++b)
                    seed.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(e.Value) >> (8 * b)));
            }
        }
        if (overflow)
            seed.push_back(15); // unplugged
        corpus.Add("fuzz_EvdevStream", overflow ? "pen-overflow-unplugged" : "pen", seed);
    }
}

void PipeAndTcpSeeds(Corpus& corpus, const std::vector<Sim::PenSample>& script) {
    // The same samples encoded for two transports side by side; only the framing differs.
    Bytes reports, records;
    for (std::size_t i = 0; i < script.size() && i < 400; ++i) {
        const Sim::PipeReport r = Sim::PipePointReport(script[i]);
        reports.insert(reports.end(), r.begin(), r.end());
        const Sim::TcpRecord t = Sim::TcpPointRecord(script[i]);
        records.insert(records.end(), t.begin(), t.end());
        // True at samples 25, 75, 125 and so on, eight times in 400 samples, so the other kinds
        // arrive between points and not just at the ends.
        if (i % 50 == 25) {
            // Not points: a status-command answer, a serial number report;
            // a record of another tag.
            const Sim::PipeReport status = Sim::PipeDataReport(3, 0x00, 0x00, 0x5A);
            const Sim::PipeReport serial = Sim::PipeDataReport(2, 0x12, 0x34, 0x56);
            reports.insert(reports.end(), status.begin(), status.end());
            reports.insert(reports.end(), serial.begin(), serial.end());
            const Sim::TcpRecord other = Sim::TcpRecordOf(7, 0x11223344);
            records.insert(records.end(), other.begin(), other.end());
        }
    }
    // A report and a record cut short at the end.
    reports.insert(reports.end(), {0x08, 0x10, 0x20});
    records.insert(records.end(), {0, 0, 0, 0, 0x08});
    int k = 0;
    // Even sizes first, then uneven ones including 1, which put read boundaries inside reports so
    // that the reader has to join them again.
    for (const auto& sizes :
         {std::initializer_list<std::size_t>{4}, {64}, {3, 7, 1, 5}, {2, 6, 64}}) {
        // Pipe seeds start with the mapping header, each with another rotation; the TCP seeds
        // below start directly with the first piece.
        corpus.Add("fuzz_UsbPipe", "pipe" + std::to_string(k),
                   Join({Mapping(static_cast<std::uint8_t>(k % 4)), Pieces(reports, sizes)}));
        ++k;
    }
    // Restarts the numbering, since the TCP seeds go to their own target.
    k = 0;
    for (const auto& sizes :
         {std::initializer_list<std::size_t>{8}, {32}, {3, 5, 1, 13, 8}, {7, 9, 32}}) {
        corpus.Add("fuzz_TcpStream", "tcp" + std::to_string(k), Pieces(records, sizes));
        ++k;
    }
}

void IsoSeeds(Corpus& corpus, const std::vector<Source>& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::vector<IsoSample> samples = IsoSamplesFromStrokes(sources[i].Strokes);
        // Both editions in up to three forms: plain, with S, and per metre. The per-metre form is
        // written for the first source alone, which makes up to six seeds for it and four for each
        // other one.
        for (const std::int32_t edition : {IsoEdition2007, IsoEdition2014})
            for (int form = 0; form < (i == 0 ? 3 : 2); ++form) {
                IsoOptions o;
                o.Edition = edition;
                o.WithS = form == 1;
                o.PerMetre = form == 2;
                // The capture time is filled in just for this edition; records of the other keep
                // the default.
                if (edition == IsoEdition2014)
                    o.CaptureTime = {2024, 5, 17, 9, 30, 0, 250};
                std::vector<std::uint8_t> record;
                if (!WriteIsoRecord(samples, IsoGeometry{}, o, record))
                    continue; // points beyond the pad's range
                corpus.Add("fuzz_IsoRecord",
                           sources[i].Name + "-" + std::to_string(edition) +
                               (form == 1   ? "-s"
                                : form == 2 ? "-metre"
                                            : ""),
                           record);
            }
    }
}

void ProfileSeeds(Corpus& corpus) {
    // The value of TabletModel names the second section, so the two must stay equal for its keys
    // to be found. The text also mixes in a comment line, a blank line, CR LF line ends, spaces
    // around one equals sign and a hex number in mixed case.
    const std::string full = "; pad configuration\r\n"
                             "[Tablet]\r\n"
                             "TabletComPort=2\r\n"
                             "TabletPortPath=/dev/ttyUSB\r\n"
                             "TabletType=0\r\n"
                             "TabletModel=Model LCD\r\n"
                             "Win95Usb=0\r\n"
                             "UseMultiUsb=1\r\n"
                             "EnableLogging=0\r\n"
                             "TabletIpAddress=192.168.1.20\r\n"
                             "LCDCompressMode=1\r\n"
                             "HidVendorId=0x1A2b\r\n"
                             "UsbPipeDevices=/dev/scrivel-pipe*\r\n"
                             "\r\n"
                             "[Model LCD]\r\n"
                             "TabletXStart = 400\r\n"
                             "TabletYStart=300\r\n"
                             "TabletXStop=2700\r\n"
                             "TabletYStop=2150\r\n"
                             "TabletLogicalXSize=2150\r\n"
                             "TabletLogicalYSize=1400\r\n"
                             "TabletBaudRate=38400\r\n"
                             "TabletResolution=410\r\n"
                             "TabletRotation=180\r\n"
                             "LCDType=2\r\n"
                             "LCDXSize=240\r\n"
                             "LCDYSize=64\r\n"
                             "LCDXStart=500\r\n"
                             "LCDYStart=2100\r\n"
                             "LCDXStop=2600\r\n"
                             "LCDYStop=350\r\n"
                             "LCDWriteDelay=10\r\n"
                             "LCDRetryCount=3\r\n"
                             "LCDFastCompressionFactor=8\r\n"
                             "LCDSlowCompressionFactor=6\r\n";
    corpus.Add("fuzz_Profile", "full.ini", full);
    // Bare LF line ends, one section name in two cases, a model and section name beyond ASCII, a
    // negative port and a baud rate too large for 32 bits. The literals break after \xb1 because
    // the next letter, a, would be read as another hex digit.
    corpus.Add("fuzz_Profile", "short.ini",
               "[tablet]\nTabletModel = Ma\xc3\xb1"
               "ana \xe2\x82\xac\n[TABLET]\nTabletComPort=-7\n"
               "[Ma\xc3\xb1"
               "ana \xe2\x82\xac]\nTabletRotation=90\nTabletBaudRate=99999999999\n");
}

Bytes Command(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, bool compress,
              std::int32_t factor) {
    LCDGraphicBitmap bitmap(x, y, w, h);
    // Draws two diagonals from the top corners, stopping at the shorter side so that no pixel
    // falls outside. For 16 by 8 they run from (0,0) to (7,7) and from (15,0) to (8,7).
    for (std::int16_t i = 0; i < std::min(w, h); ++i) {
        bitmap.SetPixel(i, i);
        bitmap.SetPixel(static_cast<std::int16_t>(w - 1 - i), i);
    }
    return BuildGraphicCommand(0, 1, bitmap, compress, factor);
}

void GraphicSeeds(Corpus& corpus) {
    struct Case {
        const char* Name;
        Bytes Bytes;
    };
    // Offsets and widths that are not multiples of 8 stand beside aligned ones, and the compressed
    // cases cover the factors 1, 8 and 127.
    const Case cases[] = {
        {"plain", Command(0, 0, 16, 8, false, 8)},
        {"plain-offset", Command(13, 5, 21, 6, false, 8)},
        {"compressed", Command(0, 0, 64, 32, true, 8)},
        {"compressed-f127", Command(8, 2, 240, 16, true, 127)},
        {"compressed-f1", Command(3, 0, 30, 4, true, 1)},
    };
    for (const Case& c : cases) {
        corpus.Add("fuzz_LCDGraphicCommand", c.Name, Join({{0x01}, Int16(64), c.Bytes}));
        // The host's conversation: capture mode, quiet check, set window,
        // the graphic in pieces, refresh.
        Bytes session = {0x00, 0x00, 0x14, 0x00, 0x11};
        const Bytes window = {0x0B, 0, 0, 0, 0, 0, 0, 240, 0, 64};
        // As in Pieces, a block is led by its length less one: the ten window bytes get a 9.
        session.push_back(static_cast<std::uint8_t>(window.size() - 1));
        session.insert(session.end(), window.begin(), window.end());
        // Splits the command into pieces of 16 bytes, the last one shorter if need be, so lead
        // bytes stay within 0 to 15.
        for (std::size_t at = 0; at < c.Bytes.size(); at += 16) {
            const std::size_t n = std::min<std::size_t>(16, c.Bytes.size() - at);
            session.push_back(static_cast<std::uint8_t>(n - 1));
            session.insert(session.end(), c.Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           c.Bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        const Bytes refresh = {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The low bits again hold the length less one, here 9, with the top two bits set as flags,
        // giving C9.
        session.push_back(0xC0 | static_cast<std::uint8_t>(refresh.size() - 1));
        session.insert(session.end(), refresh.begin(), refresh.end());
        corpus.Add("fuzz_PadSimulator", c.Name, session);
    }
}

} // namespace

// One request of each op of the browser bridge, with its arguments.
void BridgeSeeds(Corpus& corpus) {
    // Vary the types as well as the ops: ids come as numbers and as a string, the encryption as a
    // name and as a number, and one coordinate is negative.
    const char* const requests[] = {
        R"({"id":1,"op":"hello","protocol":1})",
        R"({"id":"a","op":"open","simulate":"serial"})",
        R"({"id":2,"op":"close"})",
        R"({"id":3,"op":"clear"})",
        R"({"id":4,"op":"get","format":"hex","compression":2,"encryption":"des","key":"0011223344556677"})",
        R"({"id":5,"op":"get","format":"png","width":300,"height":200,"justify":5,"pen":3})",
        R"({"id":6,"op":"get","format":"iso","edition":2014})",
        R"({"id":7,"op":"set","hex":"0102","encryption":1,"key":"AABB"})",
        R"({"id":8,"op":"lcd","cmd":"text","text":"Sign","x":0,"y":0,"font":"DejaVu Sans,12px"})",
        R"({"id":9,"op":"lcd","cmd":"refresh","x":0,"y":0,"width":64,"height":32,"mode":1})",
        R"({"id":10,"op":"lcd","cmd":"image","png":"iVBORw0KGgo=","x":8,"y":-4})",
        R"({"id":11,"op":"stats"})",
    };
    int n = 0;
    for (const char* r : requests)
        corpus.Add("fuzz_BridgeMessage", "request" + std::to_string(n++) + ".json", std::string(r));
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: fuzz_seeds OUTPUT-DIR [RECORDINGS-DIR]\n";
        return 2;
    }
    // Nothing on disk changes before the first Add, so a usage error leaves an existing corpus
    // alone.
    Corpus corpus(argv[1]);

    std::vector<Source> sources;
    Sim::RecordedSignature builtIn = Sim::BuiltInSignature();
    sources.push_back({"builtin", StrokesOf(builtIn), "2024-01-01 12:00:00", "built in"});
    sources.push_back(HandMade());
    // The built-in signature never existed as a file here, so its text is generated; recordings
    // below are copied as they lie.
    corpus.Add("fuzz_RecordedSignature", "builtin.txt", RecordingText(builtIn));

    std::vector<fs::path> recordings;
    // Takes the error when the directory cannot be examined, so a wrong path leaves the list empty
    // and the run goes on with the built-in and hand-made sources.
    std::error_code ec;
    if (argc == 3 && fs::is_directory(argv[2], ec))
        for (const auto& e : fs::recursive_directory_iterator(argv[2], ec))
            if (e.is_regular_file() && e.path().extension() == ".TXT")
                recordings.push_back(e.path());
    // Directory order is unspecified. Sorting keeps file0 to file2 of KeyFileSeeds, and the order
    // of the sources, the same from run to run.
    std::sort(recordings.begin(), recordings.end());
    for (const fs::path& path : recordings) {
        std::string error;
        // A file that does not load is reported and passed over. It stays in the list, so it still
        // counts in the closing message and can still serve as a key file.
        std::optional<Sim::RecordedSignature> r = Sim::LoadRecordedSignature(path, &error);
        if (!r) {
            std::cerr << "fuzz_seeds: skipping " << path << ": " << error << "\n";
            continue;
        }
        // Reads the file again as raw bytes, so the seed keeps its own spacing and line ends
        // instead of the form RecordingText would give it.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        corpus.Add("fuzz_RecordedSignature", path.filename().string(), text);
        // Recordings bring no texts, so their records carry an empty time stamp and annotation, in
        // contrast to the two sources above.
        sources.push_back({path.stem().string(), StrokesOf(*r), "", ""});
    }

    // The sources and recordings must be complete by now. Among themselves these calls may run in
    // any order, since a target's directory is emptied just once.
    RecordSeeds(corpus, sources);
    CipherSeeds(corpus, sources);
    KeySeeds(corpus);
    KeyFileSeeds(corpus, recordings);
    DecoderSeeds(corpus);
    const std::vector<Sim::PenSample> script = Sim::BuiltInScript();
    HidSeeds(corpus, script);
    PipeAndTcpSeeds(corpus, script);
    EvdevSeeds(corpus, script);
    IsoSeeds(corpus, sources);
    ProfileSeeds(corpus);
    GraphicSeeds(corpus);
    SealSeeds(corpus);
    BridgeSeeds(corpus);
    std::cout << "fuzz_seeds: " << corpus.Written() << " seeds from " << recordings.size()
              << " recordings in " << argv[1] << "\n";
    // Skipped recordings do not change the exit code; they show on the error stream only.
    return 0;
}
