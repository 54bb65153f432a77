#pragma once

// scrivel serve's network side: HTTP and WebSocket on loopback (Boost.Beast
// on one Asio thread), the checks of who may connect, and the hand-over of
// requests to the pad worker.

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Bridge {

struct ServerOptions {
    // Where to listen: empty for 127.0.0.1 and ::1 (where the host has it).
    std::vector<std::string> Listen;
    // 0 takes a free port (its number is logged); else the port.
    std::uint16_t Port = 47290;
    // Origins allowed beside the bridge's own.
    std::vector<std::string> AllowedOrigins;
};

// Serves until SIGINT or SIGTERM; returns the exit status (0 after a
// signal, 1 when it cannot listen).
int Serve(const ServerOptions& options);

// One line on standard error, "scrivel serve: LINE", whole; any thread.
void LogLine(const std::string& line);

} // namespace Orvane::Bridge
