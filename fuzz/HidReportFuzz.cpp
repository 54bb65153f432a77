// Input reports of a HID pad through the HID transport's own reader thread:
// an in-process device with a report descriptor of the chosen shape, opened
// by HidTablet as it opens a hidraw node, sends the reports; the valid bytes
// of each must reach InputBytes exactly, in order, and nothing else.
//
// The decoder is left out so the bytes can be compared whole: whatever the
// reader can put into InputBytes is a byte stream, and fuzz_PadDecoder feeds
// the decoder every byte stream.
#include "FuzzSupport.h"
#include "pad/ByteQueue.h"
#include "pad/HidTablet.h"
#include "sim/DirectPad.h"
#include "sim/FakeHidBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t Vendor = 0x1234;
constexpr std::uint16_t Product = HidTablet::FirstPadProductId;

// Report lengths (identifier byte included) worth trying often: the 8-byte
// reports with their 4-bit count, the shortest, odd ones, the longest taken
// and one beyond it, and 1, which has no data byte and opens nothing.
constexpr std::int32_t Lengths[] = {
    8, 9, 2, 3, 16, 33, 64, 65, HidTablet::MaxReportLength, HidTablet::MaxReportLength + 1, 1};

// Input (and output) reports of `length` bytes: length - 1 data bytes of 8
// bits, numbered with `id` when it is not 0.
Bytes Descriptor(std::int32_t length, std::uint8_t id) {
    const auto count = static_cast<std::uint32_t>(length - 1);
    Bytes d;
    if (id != 0)
        d.insert(d.end(), {0x85, id}); // Report ID
    d.insert(d.end(), {0x75, 0x08});   // Report Size 8
    d.insert(d.end(),
             {0x96, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)});
    d.insert(d.end(), {0x09, 0x01, 0x81, 0x02}); // Usage, Input
    d.insert(d.end(), {0x09, 0x02, 0x91, 0x02}); // Usage, Output
    return d;
}

struct Rig {
    Rig() {
        Parameters.TabletType = 6;
        Parameters.HidVendorId = Vendor;
        Sinks.Decoder = &Raw;
        Sinks.Lost = [this](const std::string&) { Lost.store(true); };
    }
    TabletParameters Parameters;
    Sim::RawByteStream Raw;
    TransportSinks Sinks;
    std::atomic<bool> Lost{false};
};

bool WaitFor(ByteQueue& q, std::int32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (q.Count() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Left at exit: the process ends with it.
    static Rig* const shared = new Rig;
    Rig& rig = *shared;

    // Shape: bit 0 numbered reports, bit 7 a length from the next two bytes,
    // otherwise one of the lengths above; then the reports, each a size byte
    // and its bytes as hidraw hands them over.
    Fuzz::InputReader input(data, size);
    const std::uint8_t shape = input.Byte();
    const bool numbered = (shape & 1) != 0;
    std::int32_t length = Lengths[(shape >> 1) % std::size(Lengths)];
    if (shape & 0x80)
        length = 1 + static_cast<std::uint16_t>(input.Int16()) % (HidTablet::MaxReportLength + 8);
    const std::uint8_t id = numbered ? static_cast<std::uint8_t>(1 + input.Byte() % 255) : 0;

    auto backend = std::make_shared<Sim::FakeHidBackend>();
    auto device = backend->AddDevice({Vendor, Product}, Descriptor(length, id));
    // Destroyed, not closed, at the end of the input: the close would wait
    // for the LED report to reach a pad that is not there.
    auto hid = std::make_unique<HidTablet>(backend);
    rig.Raw.Queue.Reset();

    const bool opens = length >= 2 && length <= HidTablet::MaxReportLength;
    PadError why;
    const bool opened = hid->Open(rig.Parameters, rig.Sinks, why);
    FUZZ_CHECK(opened == opens);
    if (!opened) {
        FUZZ_CHECK(device->OpenHandles() == 0);
        return 0;
    }
    FUZZ_CHECK(hid->ReportLength() == length);

    // What each report must put into InputBytes: a device without numbered
    // reports reads without the identifier, which the reader puts back as 0;
    // a report longer than the buffer is cut.
    const std::size_t offset = numbered ? 0 : 1;
    const std::uint8_t mask = length == 8 ? 0x0F : 0x1F;
    Bytes expected;
    while (input.RestSize() > 0) {
        const std::uint8_t n = input.Byte();
        // Top bit: a report of the whole buffer and up to 3 bytes beyond it.
        std::size_t want = (n & 0x80) ? static_cast<std::size_t>(length) - offset + (n & 3)
                                      : static_cast<std::size_t>(n & 0x7F);
        // hidraw never gives an empty report.
        want = std::min(std::max<std::size_t>(want, 1), input.RestSize());
        if (want == 0)
            break;
        const Bytes report(input.Rest(), input.Rest() + want);
        for (std::size_t i = 0; i < want; ++i)
            input.Byte();
        FUZZ_CHECK(device->SendInputReport(report.data(), report.size()));

        Bytes held(offset, 0);
        held.insert(held.end(), report.begin(),
                    report.begin() +
                        static_cast<std::ptrdiff_t>(
                            std::min(report.size(), static_cast<std::size_t>(length) - offset)));
        if (held.size() < 2)
            continue;
        const std::size_t count = std::min<std::size_t>(held[1] & mask, held.size() - 2);
        expected.insert(expected.end(), held.begin() + 2,
                        held.begin() + 2 + static_cast<std::ptrdiff_t>(count));
    }
    if (expected.size() > static_cast<std::size_t>(ByteQueue::PutBlockLimit))
        expected.resize(ByteQueue::PutBlockLimit);

    FUZZ_CHECK(WaitFor(rig.Raw.Queue, static_cast<std::int32_t>(expected.size())));
    hid.reset();
    FUZZ_CHECK(device->OpenHandles() == 0);
    FUZZ_CHECK(!rig.Lost.load());
    // The device waits for room rather than drop a report the reader is slow
    // to take; a drop would be the machine's, not the reader's.
    FUZZ_CHECK(device->ReportsDropped() == 0);

    Bytes got(static_cast<std::size_t>(rig.Raw.Queue.Count()));
    FUZZ_CHECK(rig.Raw.Queue.GetBlock(got.data(), static_cast<std::int32_t>(got.size())) ==
               static_cast<std::int32_t>(got.size()));
    FUZZ_CHECK(got == expected);
    return 0;
}
