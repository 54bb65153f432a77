// scrivel lcd: one LCD command to the configured pad or to the simulated one.
#include "Cli.h"
#include "LcdPad.h"
#include "LcdPicture.h"
#include "PadReport.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Orvane::Cli {
namespace {

const char* const UsageText =
    R"(usage: scrivel lcd COMMAND [ARGUMENTS] [--simulate]

Sends one command to the LCD of the pad that "Scrivel.ini" configures (the
file named by SCRIVEL_INI, else /etc/scrivel/Scrivel.ini), or with --simulate
to a simulated pad on a pseudo-terminal.

Commands:
  window X Y W H          set the window (command 0x0B)
  refresh MODE X Y W H    refresh a region (command 0x12); MODE is 0 to 255,
                          W (at most 32760) is rounded up to a multiple of 8
  clear                   refresh the whole LCD, LCDXSize x LCDYSize
  mode N                  open the pad, establish capture mode N (1, 2 or 3)
                          and close it again
  cmd TEXT [--return N] [--timeout MS]
                          open the pad, send the bytes of TEXT as they stand,
                          wait up to MS ms (default 1000) for N reply bytes
                          (default 0, at most 256 are read), print them in
                          hexadecimal and close the pad
  text TEXT --font FAMILY,SIZE --at X,Y [--dest D] [--mode M]
                          open the pad, draw TEXT (UTF-8; newlines break
                          lines) black on white in the font, SIZE in points
                          or with 'px' in pixels, and send its black pixels
                          as one picture with its top-left corner at X,Y
  image FILE --at X,Y [--dest D] [--mode M]
                          open the pad and send a picture file (any format
                          Qt reads) with its top-left corner at X,Y; pixels
                          whose red, green and blue are all 0 are dark

Coordinates and sizes are LCD pixels in 16-bit fields: X and Y -32768 to
32767, W and H 0 to 32767; the X of a picture is 0 or more. A value outside
its field is refused (exit 2, nothing sent), never narrowed. Text and image
go out as one graphic command, 0x07 (0x17 when D is not 0; one higher,
compressed, when LCDCompressMode is 1) with M, 0 to 255, as its mode byte;
D (16 bits) and M default to 0, and the picture's size is printed. They need
a scrivel built with Qt.

Options:
  --simulate              use a simulated pad: it answers records with their
                          checksum, capture modes with their echo and echoes
                          the bytes of a command string; every byte it
                          received is printed after the command (for text
                          and image the record and the payload's length)
  --save-screen FILE      with --simulate, text and image: write what the
                          simulated LCD (LCDXSize x LCDYSize, else 240 x 64)
                          shows; FILE ending in .pbm gets a PBM, any other a
                          picture in the format its suffix names (.png)
  --help                  this text

Exit status: 0 when the pad confirmed the command (checksum, echo, or every
reply byte asked for), 1 when it did not or could not be opened, 2 for a
command line that could not be understood.
)";

// One number after a command word: its name in the usage and the range of
// the field it goes into. Coordinates and sizes are the record's 16-bit
// fields (a size is not negative), a refresh mode is its mode byte.
struct LcdArgument {
    const char* Name;
    std::int32_t Least, Most;
};

constexpr LcdArgument Coordinate(const char* name) {
    return {name, -32768, 32767};
}
constexpr LcdArgument Size(const char* name) {
    return {name, 0, 32767};
}

const LcdArgument WindowArguments[] = {Coordinate("X"), Coordinate("Y"), Size("W"), Size("H")};
// The width is rounded up to a multiple of 8 and must still fit its field.
const LcdArgument RefreshArguments[] = {
    {"MODE", 0, 255}, Coordinate("X"), Coordinate("Y"), {"W", 0, 32760}, Size("H")};
// The capture modes a pad establishes.
const LcdArgument ModeArguments[] = {{"N", 1, 3}};
// A window or refresh record's bytes on the wire.
constexpr std::size_t LcdRecordBytes = 10;

// The numbers after the command word, exactly one for each argument and
// each within its field; otherwise one line and nullopt.
std::optional<std::vector<std::int32_t>> Numbers(const std::vector<std::string>& words,
                                                 std::span<const LcdArgument> arguments) {
    std::string names;
    for (const LcdArgument& a : arguments)
        names += (names.empty() ? "" : " ") + std::string(a.Name);
    if (words.size() != arguments.size() + 1) {
        LcdUsage("'lcd " + words[0] + "' takes " + (names.empty() ? "no arguments" : names));
        return std::nullopt;
    }
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const LcdArgument& a = arguments[i];
        auto v = ParseInteger(words[i + 1], a.Least, a.Most);
        if (!v) {
            LcdUsage("'lcd " + words[0] + "': " + a.Name + " takes " + RangeText(a.Least, a.Most) +
                     ", got '" + words[i + 1] + "'");
            return std::nullopt;
        }
        out.push_back(static_cast<std::int32_t>(*v));
    }
    return out;
}

int RunLcd(const Args& args) {
    if (!args.Positional().empty() &&
        (args.Positional()[0] == "text" || args.Positional()[0] == "image"))
        return RunLcdPicture(args);
    if (!CheckOptions(args, "lcd", {"simulate", "return", "timeout"}))
        return ExitUsage;
    const auto& words = args.Positional();
    if (words.empty())
        return LcdUsage("'lcd' needs a command");
    const std::string& command = words[0];

    std::vector<std::int32_t> numbers;
    std::int32_t returnCount = 0;
    std::int32_t timeout = 1000;
    if (command == "window" || command == "refresh" || command == "clear" || command == "mode") {
        const std::span<const LcdArgument> arguments =
            command == "window"    ? std::span<const LcdArgument>(WindowArguments)
            : command == "refresh" ? std::span<const LcdArgument>(RefreshArguments)
            : command == "mode"    ? std::span<const LcdArgument>(ModeArguments)
                                   : std::span<const LcdArgument>();
        auto parsed = Numbers(words, arguments);
        if (!parsed)
            return ExitUsage;
        numbers = *parsed;
        if (args.Has("return") || args.Has("timeout"))
            return LcdUsage("--return and --timeout belong to 'lcd cmd'");
    } else if (command == "cmd") {
        if (words.size() != 2)
            return LcdUsage("'lcd cmd' takes one TEXT");
        auto n = args.GetInt("return", 0, 0, std::numeric_limits<std::int16_t>::max());
        if (!n)
            return ExitUsage;
        auto ms = args.GetInt("timeout", 1000, 0, std::numeric_limits<std::int32_t>::max());
        if (!ms)
            return ExitUsage;
        returnCount = static_cast<std::int32_t>(*n);
        timeout = static_cast<std::int32_t>(*ms);
    } else {
        return LcdUsage("unknown lcd command '" + command + "'");
    }

    ScrivelControl control;
    WarnOfConfiguration(control);
    std::unique_ptr<ScrivelSimulator> pad;
    if (args.Has("simulate")) {
        pad = StartSimulatedLcdPad(control);
        if (!pad)
            return ExitFailed;
        pad->EchoUnknownBytes(true);
    }

    // Find out at once whether the pad opens at all; the commands would
    // otherwise wait the full reply time for a pad that is not there.
    if (!OpenLcdPad(control))
        return ReportOpenFailure(control, "lcd");

    bool confirmed = false;
    if (command == "cmd") {
        std::vector<std::uint8_t> response;
        const std::int32_t received =
            control.LCDSendCmdBytes(words[1], returnCount, response, timeout);
        const std::int32_t wanted = std::min(returnCount, ScrivelControl::LCDMaxReplyBytes);
        confirmed = received == wanted;
        if (!response.empty())
            std::cout << HexBytes(response) << '\n';
        if (!confirmed)
            PrintError("the pad sent fewer than " + std::to_string(wanted) + " reply bytes in " +
                       std::to_string(timeout) + " ms");
        if (wanted == 0) {
            // Nothing came back to show that the text left the line, and
            // closing the port discards what it has not sent yet.
            if (pad) {
                pad->WaitForReceived(words[1].size(), std::chrono::milliseconds(2000));
            } else {
                const std::int32_t rate = control.GetTabletBaudRate();
                const std::uint64_t baud = rate > 0 ? static_cast<std::uint64_t>(rate) : 1200;
                control.Sleep(static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(words[1].size() * 11 * 1000 / baud + 20, 60000)));
            }
        }
        control.SetTabletState(0);
    } else if (command == "mode") {
        confirmed = control.SetLCDCaptureMode(numbers[0]);
        control.SetTabletState(0);
        if (!confirmed)
            PrintError("the pad did not echo the capture mode");
    } else {
        // These open a closed pad for their one command and close it again.
        control.SetTabletState(0);
        // Numbers() kept each within its field.
        const auto n = [&](std::size_t i) { return numbers[i]; };
        if (command == "window")
            confirmed = control.LCDSetWindow(n(0), n(1), n(2), n(3));
        else if (command == "refresh")
            confirmed = control.LCDRefresh(n(0), n(1), n(2), n(3), n(4));
        else
            confirmed = control.LCDClear();
        if (!confirmed)
            PrintError("the pad did not confirm the command");
    }

    if (pad) {
        // Bytes nobody answers may still be on their way to the pad: wait
        // for the least that was surely sent, then until its record of them
        // stops growing.
        std::size_t least = LcdRecordBytes;
        if (command == "cmd")
            least = words[1].size();
        else if (command == "mode")
            least = 2;
        pad->WaitForReceived(least, std::chrono::milliseconds(2000));
        for (std::size_t seen = pad->Received().size();;) {
            if (!pad->WaitForReceived(seen + 1, std::chrono::milliseconds(20)))
                break;
            seen = pad->Received().size();
        }
        std::cout << "pad received: " << HexBytes(pad->Received()) << '\n';
    }
    return confirmed ? ExitOk : ExitFailed;
}

// --simulate is the switch here; --return and --timeout carry a value and are not in the list.
const bool registered = Register({
    "lcd",
    "send a command to the LCD of a pad (window, refresh, clear, mode, cmd, text, image)",
    UsageText,
    RunLcd,
    {"simulate"},
});

} // namespace
} // namespace Orvane::Cli
