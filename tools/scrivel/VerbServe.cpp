// scrivel serve: the local bridge that lets web pages on this machine use
// the pad over a WebSocket.
#include "BridgeProtocol.h"
#include "BridgeServer.h"
#include "Cli.h"
#include "scrivel/Configuration.h"

#include <string>
#include <vector>

#if SCRIVEL_TOOL_WITH_QT
#include <QGuiApplication>
#endif

namespace Orvane::Cli {
namespace {

// Gathers the bridge's settings from "Scrivel.ini" and the command line, then runs the bridge
// until it ends. A --port replaces the configured port, while --allow-origin adds to the
// configured origins. Everything is checked before Bridge::Serve is called, so a bad setting ends
// with ExitUsage and no socket is opened. In a build with Qt, an application object is set up
// first and outlives the call to Serve.
int RunServe(const Args& args) {
    if (!CheckOptions(args, "serve", {"port", "allow-origin", "listen"}))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("serve: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    Bridge::ServerOptions options;
    // The command line over section [Bridge] of "Scrivel.ini".
    const std::string configuredPort = ConfigurationValue("Bridge", "BridgePort");
    long long port = Bridge::DefaultPort;
    // An empty setting keeps DefaultPort. A configured 0 is refused, though --port accepts it, and
    // this check runs even when --port is given.
    if (!configuredPort.empty()) {
        const auto v = ParseInteger(configuredPort, 1, 65535);
        if (!v) {
            PrintError("serve: BridgePort in [Bridge] of " + ConfigurationPath() +
                       " must be 1 to 65535, got '" + configuredPort + "'");
            return ExitUsage;
        }
        port = *v;
    }
    // The port found so far is the fallback: with BridgePort=8080, no option gives 8080 and --port
    // 9000 gives 9000.
    const auto given = args.GetInt("port", port, 0, 65535);
    if (!given)
        return ExitUsage;
    // The range check above keeps the value within 0 to 65535, so the cast to 16 bits loses
    // nothing.
    options.Port = static_cast<std::uint16_t>(*given);

    options.AllowedOrigins = Bridge::SplitOrigins(ConfigurationValue("Bridge", "AllowedOrigins"));
    for (const std::string& o : args.GetAll("allow-origin"))
        options.AllowedOrigins.push_back(o);
    // Checked after both sources are joined, so one bad origin from either stops the start instead
    // of being dropped silently.
    for (const std::string& o : options.AllowedOrigins)
        if (!Bridge::ValidOrigin(o)) {
            PrintError("serve: '" + o +
                       "' is no origin: an origin is http:// or https://, a host and an "
                       "optional :PORT, with nothing after (no path, no trailing slash)");
            return ExitUsage;
        }
    options.Listen = args.GetAll("listen");

#if SCRIVEL_TOOL_WITH_QT
    // LCD text is drawn with Qt's fonts, off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they must outlive it, which static
    // storage ensures. The name is a writable array because argv takes char*, and the null pointer
    // ends the list.
    static int argc = 1;
    static char name[] = "scrivel";
    static char* argv[] = {name, nullptr};
    // Constructed after the platform variable is set, because Qt picks its platform plugin here;
    // on a machine without a display it could not start otherwise.
    QGuiApplication app(argc, argv);
#endif
    // The result of Serve is used directly as the exit status.
    return Bridge::Serve(options);
}

const bool registered = Register({
    "serve",
    "serve the pad to web pages on this machine (the browser bridge)",
    R"(usage: scrivel serve [--port N] [--allow-origin ORIGIN]... [--listen ADDR]...

Runs the browser bridge: web pages on this machine reach the pad over a
WebSocket at ws://127.0.0.1:PORT/v1 (and ws://[::1]:PORT/v1). The bridge
owns the pad that "Scrivel.ini" configures (the file named by SCRIVEL_INI,
else /etc/scrivel/Scrivel.ini) or a simulated one; one connection holds it
at a time, and it is closed within a second of that connection's end.
http://127.0.0.1:PORT/ is a demo page, /scrivel.js the client module and
/v1/info says which bridge this is. Connections, refusals and the pad's
opening and closing are logged on standard error, never keys or signature
data. SIGINT and SIGTERM end it cleanly.

Options:
  --port N             the port (default BridgePort of section [Bridge], else
                       47290; 0 takes a free one, logged at the start)
  --allow-origin ORIGIN
                       let pages of ORIGIN (https://app.example, exactly as the
                       browser sends it: scheme, host and port) use the pad;
                       repeatable, added to AllowedOrigins= of [Bridge]
                       (comma-separated). The bridge's own pages always may.
  --listen ADDR        listen on ADDR instead of the loopback addresses
                       (repeatable), with a warning when it is not loopback

Exit status: 0 after SIGINT or SIGTERM, 1 when it cannot listen (the port is
taken), 2 for bad options or settings.
)",
    RunServe,
    {},
});

} // namespace
} // namespace Orvane::Cli
