// scrivel lcd: one LCD command to the configured pad or to the simulated one.
#include "Cli.h"
#include "LcdPad.h"
#include "LcdPicture.h"
#include "lcd/LCDInterface.h"
#include "pad/TabletInterface.h"
#include "platform/Clock.h"
#include "scrivel/ScrivelControl.h"
#include "sim/PtyPad.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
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
  refresh MODE X Y W H    refresh a region (command 0x12); W is rounded up to
                          a multiple of 8, MODE keeps its low 8 bits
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

Coordinates and sizes are LCD pixels, 16 bits each; the X of a picture is 0
or more. Text and image go out as one graphic command, 0x07 (0x17 when D is
not 0; one higher, compressed, when LCDCompressMode is 1), D and M default
to 0, and the picture's size is printed. They need a scrivel built with Qt.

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

// The numbers after the command word, exactly `count` of them.
std::optional<std::vector<std::int32_t>> Numbers(const std::vector<std::string>& words,
                                                 std::size_t count, const char* what) {
    // words[0] is the command itself, hence the one extra: "window 0 0 240 64" has five words for
    // a count of 4. Too many words are refused like too few.
    if (words.size() != count + 1) {
        LcdUsage(std::string("'lcd ") + words[0] + "' takes " + what);
        return std::nullopt;
    }
    std::vector<std::int32_t> out;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // The whole 32-bit range is accepted here; window and refresh narrow the values to 16 bits
        // later, while mode uses its number in full.
        auto v = ParseLcdInt(words[i], std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max());
        if (!v) {
            LcdUsage("'" + words[i] + "' is not a 32-bit integer");
            return std::nullopt;
        }
        out.push_back(*v);
    }
    return out;
}

// Only the low four bits of the type are shown, so a stored 22 prints as 6. An empty port path
// prints as "COM".
std::string DescribePad(const TabletParameters& p) {
    std::string where = p.TabletPortPath[0] != '\0' ? std::string(p.TabletPortPath) : "COM";
    return "TabletType " + std::to_string(p.TabletType & 0x0F) + ", port " +
           std::to_string(p.TabletComPort) + ", device prefix '" + where + "'";
}

int RunLcd(const Args& args) {
    // Has to come before CheckOptions: the picture commands take --font, --at and others that are
    // not in the list below, and RunLcdPicture deals with them itself.
    if (!args.Positional().empty() &&
        (args.Positional()[0] == "text" || args.Positional()[0] == "image"))
        return RunLcdPicture(args);
    if (!CheckOptions(args, "lcd", {"simulate", "return", "timeout"}))
        return ExitUsage;
    const auto& words = args.Positional();
    if (words.empty())
        return LcdUsage("'lcd' needs a command");
    const std::string& command = words[0];

    // The defaults for the reply count and the time-out. Only cmd changes or uses them; numbers
    // stays empty for cmd and clear.
    std::vector<std::int32_t> numbers;
    std::int32_t returnCount = 0;
    std::int32_t timeout = 1000;
    if (command == "window" || command == "refresh" || command == "clear" || command == "mode") {
        // This chain and the next must agree, as the first sets how many numbers are required and
        // the second is the wording of the message. clear falls through to 0, so any word after it
        // is an error.
        const std::size_t count = command == "window"    ? 4
                                  : command == "refresh" ? 5
                                  : command == "mode"    ? 1
                                                         : 0;
        const char* what = command == "window"    ? "X Y W H"
                           : command == "refresh" ? "MODE X Y W H"
                           : command == "mode"    ? "one capture mode"
                                                  : "no arguments";
        auto parsed = Numbers(words, count, what);
        if (!parsed)
            return ExitUsage;
        numbers = *parsed;
        // CheckOptions has let these two through for every command, so the ones that cannot use
        // them refuse them here.
        if (args.Has("return") || args.Has("timeout"))
            return LcdUsage("--return and --timeout belong to 'lcd cmd'");
    } else if (command == "cmd") {
        if (words.size() != 2)
            return LcdUsage("'lcd cmd' takes one TEXT");
        auto n = args.GetInt("return", 0);
        auto ms = args.GetInt("timeout", 1000);
        if (!n || !ms)
            return ExitUsage;
        // The upper limit is that of the 16-bit count LCDSendCmdString is given. Checking both
        // values while they are still wide keeps the casts below from changing them.
        if (*n < 0 || *n > std::numeric_limits<std::int16_t>::max())
            return LcdUsage("--return takes 0 to 32767");
        if (*ms < 0 || *ms > std::numeric_limits<std::int32_t>::max())
            return LcdUsage("--timeout takes 0 to 2147483647 ms");
        returnCount = static_cast<std::int32_t>(*n);
        timeout = static_cast<std::int32_t>(*ms);
    } else {
        return LcdUsage("unknown lcd command '" + command + "'");
    }

    ScrivelControl control;
    TabletInterface& tablet = control.GetTabletInterface();
    LCDInterface& lcd = control.GetLCDInterface();

    std::unique_ptr<Sim::PtyPad> pad;
    // The simulated pad is handed the tablet before OpenTablet, so that the opening below reaches
    // it and not the configured device.
    if (args.Has("simulate")) {
        pad = StartSimulatedLcdPad(tablet);
        if (!pad)
            return ExitFailed;
        // Sends each byte of a command string back as it came, so "cmd abc --return 3" gets its
        // three reply bytes from the simulated pad. It is set before the pad opens, so no byte
        // arrives without it.
        pad->Pad().SetOtherByteHandler([](std::uint8_t b) { return std::vector<std::uint8_t>{b}; });
    }

    // Find out at once whether the pad opens at all; the commands would
    // otherwise wait the full reply time for a pad that is not there.
    if (!tablet.OpenTablet()) {
        TabletParameters p;
        tablet.GetTabletParameters(p);
        PrintError("cannot open the pad (" + DescribePad(p) + ")");
        return ExitFailed;
    }

    bool confirmed = false;
    if (command == "cmd") {
        std::vector<std::uint8_t> response;
        const std::int32_t received = lcd.LCDSendCmdString(
            words[1], static_cast<std::int16_t>(returnCount), response, timeout);
        // The reply is capped, so a count above the cap must not be waited for: with --return 300
        // and the limit of 256, 256 bytes count as complete. With a count of 0, receiving nothing
        // is a success.
        const std::int32_t wanted = std::min(returnCount, LCDInterface::MaxResponseBytes);
        confirmed = received == wanted;
        // Whatever arrived is printed, even when it is fewer bytes than asked for and the command
        // then fails.
        if (!response.empty())
            std::cout << HexBytes(response) << '\n';
        if (!confirmed)
            PrintError("the pad sent fewer than " + std::to_string(wanted) + " reply bytes in " +
                       std::to_string(timeout) + " ms");
        if (wanted == 0) {
            // Nothing came back to show that the text left the line, and
            // closing the port discards what it has not sent yet.
            if (pad) {
                // The simulated pad can tell what has arrived, so the wait ends as soon as the
                // whole text is there, or after two seconds.
                pad->Pad().WaitForReceived(words[1].size(), std::chrono::milliseconds(2000));
            } else {
                TabletParameters p;
                tablet.GetTabletParameters(p);
                // A rate of 0 or less would break the division; 1200 takes its place, slow enough
                // to make the wait a long one.
                const std::uint64_t baud = p.TabletBaudRate > 0 ? p.TabletBaudRate : 1200;
                // Eleven bit times for each byte, in milliseconds, and 20 on top: 96 bytes at 9600
                // baud give 110 + 20 = 130 ms. The cap of 60000 keeps a long text on a slow line
                // from holding the program for more than a minute.
                SigSleep(static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(words[1].size() * 11 * 1000 / baud + 20, 60000)));
            }
        }
        tablet.CloseTablet();
    } else if (command == "mode") {
        confirmed = lcd.SetLCDCaptureMode(numbers[0]);
        tablet.CloseTablet();
        // A failure has two causes with different messages. For 1 to 3 the pad was asked and gave
        // no echo; for other numbers nothing went out, and the wait for received bytes further
        // down relies on the same range.
        if (!confirmed)
            PrintError(numbers[0] >= 1 && numbers[0] <= 3
                           ? "the pad did not echo the capture mode"
                           : "capture mode " + std::to_string(numbers[0]) +
                                 " is not one the pad knows (1, 2 or 3); nothing was sent");
    } else {
        // These open a closed pad for their one command and close it again.
        tablet.CloseTablet();
        // Keeps the low 16 bits, going through the unsigned type, so that values from 32768 to
        // 65535 can be given as such: 40000 becomes -25536, which has the same bits.
        const auto n16 = [&](std::size_t i) {
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(numbers[i]));
        };
        if (command == "window")
            confirmed = lcd.LCDSetWindow(n16(0), n16(1), n16(2), n16(3));
        else if (command == "refresh")
            confirmed = lcd.LCDRefresh(n16(0), n16(1), n16(2), n16(3), n16(4));
        else
            confirmed = lcd.LCDClear();
        if (!confirmed)
            PrintError("the pad did not confirm the command");
    }

    if (pad) {
        // Bytes nobody answers may still be on their way to the pad: wait
        // for the least that was surely sent, then until its record of them
        // stops growing.
        std::size_t least = LCDWindowedCmdType::WireSize;
        // The starting value fits window, refresh and clear, which send a record of that size. A
        // command string sends its own length, and a mode two bytes, or none when its number was
        // refused; asking for more would only use up the two seconds.
        if (command == "cmd")
            least = words[1].size();
        else if (command == "mode")
            least = numbers[0] >= 1 && numbers[0] <= 3 ? 2 : 0;
        pad->Pad().WaitForReceived(least, std::chrono::milliseconds(2000));
        // Asks for one byte more than the last count and gives it 20 ms. If none comes the line is
        // quiet and the loop ends; otherwise the new total becomes the mark to beat. A single look
        // could print a record cut short.
        for (std::size_t seen = pad->Pad().Received().size();;) {
            if (!pad->Pad().WaitForReceived(seen + 1, std::chrono::milliseconds(20)))
                break;
            seen = pad->Pad().Received().size();
        }
        // Printed for failed commands too, since what did reach the pad helps to explain the
        // failure. The tablet has been closed on every path by now.
        std::cout << "pad received: " << HexBytes(pad->Pad().Received()) << '\n';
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
