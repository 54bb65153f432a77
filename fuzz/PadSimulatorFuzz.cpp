// The pad simulator's reading of what the library sends it: capture modes,
// quiet checks, command and graphic records, in pieces and with pauses.
#include "FuzzSupport.h"
#include "sim/PadSimulator.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    // Faults, then the host's bytes in pieces: each piece opens with its
    // length (1..16) and, in the top bits, the pause before it (a long one
    // abandons a record left incomplete).
    Fuzz::InputReader input(data, size);
    const std::uint8_t faults = input.Byte();
    Sim::PadSimulator pad;
    Sim::PadFaults f;
    f.Silent = (faults & 1) != 0;
    f.ReplyOffset = static_cast<std::uint8_t>(faults >> 4);
    pad.SetFaults(f);
    if (faults & 2)
        pad.SetOtherByteHandler([](std::uint8_t b) { return std::vector<std::uint8_t>{b, b}; });

    std::vector<std::uint8_t> sent;
    std::size_t answers = 0;
    std::uint32_t now = 0;
    static constexpr std::uint32_t Pauses[] = {0, 1, Sim::PadSimulator::RecordTimeoutMs,
                                               Sim::PadSimulator::RecordTimeoutMs + 1};
    while (input.RestSize() > 0) {
        const std::uint8_t head = input.Byte();
        now += Pauses[head >> 6];
        const std::size_t n = std::min<std::size_t>((head & 0x0F) + 1, input.RestSize());
        const std::uint8_t* piece = input.Rest();
        for (std::size_t i = 0; i < n; ++i)
            input.Byte();
        const std::vector<std::uint8_t> answer = pad.Receive(piece, n, now);
        sent.insert(sent.end(), piece, piece + n);
        if (f.Silent)
            FUZZ_CHECK(answer.empty());
        // At most one answer byte per byte received, two from the handler.
        FUZZ_CHECK(answer.size() <= 2 * n);
        answers += answer.size();
    }
    FUZZ_CHECK(pad.Received() == sent);
    FUZZ_CHECK(pad.ReceivedLog().size() == sent.size());
    FUZZ_CHECK(pad.RecordsAnswered() <= sent.size());
    if (!(faults & 2))
        FUZZ_CHECK(answers <= sent.size());
    return 0;
}
