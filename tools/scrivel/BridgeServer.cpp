/*
 * Serves plain HTTP on the loopback addresses, or on those it is given, and turns upgrades on /v1
 * into WebSocket connections that work with the pad worker. Serve runs one event loop on one
 * thread; an accepted socket becomes an HttpSession, and an upgrade moves its stream into a
 * WsSession. Text frames are parsed, queued and handed to the worker one at a time, and its
 * replies and events are posted back to the loop before they touch a session. Session state
 * therefore needs no lock. Listen must succeed before Start, since it fills the acceptors, the
 * port and the allowed origins.
 */
#include "BridgeServer.h"

#include "BridgePad.h"
#include "BridgeProtocol.h"
#include "BridgeWeb.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Orvane::Bridge {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The lock keeps lines whole: the loop's thread logs here, and the pad worker is given this same
// function to call from wherever it runs.
void LogLine(const std::string& line) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::fprintf(stderr, "scrivel serve: %s\n", line.c_str());
    std::fflush(stderr);
}

namespace {

// A header value a client chose, fit for the log: printable, short.
std::string Printable(beast::string_view text) {
    std::string out;
    // Control characters, line breaks included, and bytes from 0x7F up become '?', so one header
    // value stays on one log line. This holds whether char is signed or not: a byte of 0x80 or
    // more fails one of the two comparisons. A value of 100 characters comes out as 80 plus "...",
    // 83 in all.
    for (char c : text.substr(0, 80))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > 80)
        out += "...";
    return out;
}

// Plain HTTP connections (the page, the client, the info, refused
// upgrades) open at once; more are closed unanswered.
constexpr int MaxHttpConnections = 64;
// Requests waiting behind the one the pad works on, per connection; the
// connection is not read further until they drop below it.
constexpr std::size_t MaxPendingRequests = 32;
// What may wait to be sent to a client that does not read.
constexpr std::size_t MaxOutboxBytes = std::size_t{64} << 20;

class WsSession;

// Listens, hands sockets to sessions and routes the worker's events. All its members except the
// worker belong to the loop's thread; code on another thread may only post to Io.
class Server {
public:
    Server(net::io_context& io, const ServerOptions& options)
        : Io(io), Options(options),
          Worker(
              [this](std::uint64_t connection, const CaptureEvent& event) {
                  // Sessions and their outboxes are touched on the loop's thread alone, so an
                  // event is copied into a posted handler instead of being delivered from the
                  // caller's thread.
                  net::post(Io, [this, connection, event] { Deliver(connection, event); });
              },
              LogLine),
          Signals(io, SIGINT, SIGTERM), ShutdownTimer(io) {}

    bool Listen();
    void Start();

    net::io_context& Io;
    const ServerOptions Options;
    PadWorker Worker;
    // The port in use, which differs from Options.Port when that is 0. The Host check and the
    // bridge's own origins depend on it, so it must be final before the first request.
    std::uint16_t Port = 0;
    std::vector<std::string> Allowed;
    // Shared with the sessions, which may outlive the server inside the
    // loop's handlers as it ends.
    std::shared_ptr<int> HttpConnections = std::make_shared<int>(0);
    // Counted from the moment an upgrade is accepted, so it includes connections still in their
    // handshake and can be larger than Sessions.
    int WsConnections = 0;
    // Ids are not reused. An event that arrives late for a closed connection finds no session,
    // where a reused id would hand it to a newer client.
    std::uint64_t NextId = 1;
    // Weak, so that the map does not keep a session alive; pending handlers and KeepAlive do that.
    // An entry is added after the handshake and removed by End.
    std::map<std::uint64_t, std::weak_ptr<WsSession>> Sessions;
    bool Stopping = false;

    void Deliver(std::uint64_t connection, const CaptureEvent& event);

private:
    void Accept(tcp::acceptor& acceptor);
    void Stop(int signal);

    std::vector<std::unique_ptr<tcp::acceptor>> Acceptors;
    net::signal_set Signals;
    net::steady_timer ShutdownTimer;
};

// One message waiting to go out. Points events wait as their points, so
// that those which pile up behind a slow write leave as one event.
struct Outgoing {
    // For a points event this stays empty until Write builds it, just before sending.
    std::string Text;
    std::vector<CaptureEventPoint> Points;
    bool IsPoints = false;
};

// One WebSocket client. At most one read, one write and one request at the worker are under way at
// a time; the rest waits in Pending and Outbox. Each asynchronous call holds a shared pointer to
// the session, so it must be owned by a shared_ptr before Start is called.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(Server& server, beast::tcp_stream&& stream, std::uint64_t id, std::string origin)
        : Owner(server), Ws(std::move(stream)), Id(id), Origin(std::move(origin)) {}

    void Start(http::request<http::string_body> request) {
        // The stream still carries the 30 second limit HttpSession::Read set for a request. Left
        // in place it would cut off a healthy connection; the WebSocket layer's own timeouts take
        // over.
        beast::get_lowest_layer(Ws).expires_never();
        websocket::stream_base::timeout timeouts =
            websocket::stream_base::timeout::suggested(beast::role_type::server);
        // A peer that vanished without closing is noticed by the pings.
        timeouts.idle_timeout = std::chrono::seconds(60);
        timeouts.keep_alive_pings = true;
        Ws.set_option(timeouts);
        Ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "scrivel/" SCRIVEL_VERSION);
            response.set(http::field::cache_control, "no-store");
        }));
        Ws.read_message_max(MaxMessageBytes);
        Ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                LogLine("connection " + std::to_string(self->Id) +
                        ": the handshake failed: " + ec.message());
                // The session was counted in WsConnections before the handshake, so a failed one
                // must go through End as well to give its place back.
                self->End();
                return;
            }
            // Entered only now, so that Deliver and Stop find only sessions that can already send
            // frames.
            self->Owner.Sessions[self->Id] = self;
            LogLine("connection " + std::to_string(self->Id) + " opened (origin " +
                    Printable(self->Origin) + ")");
            self->Read();
        });
    }

    void Send(std::string text) {
        Outgoing o;
        o.Text = std::move(text);
        Queue(std::move(o));
    }

    void SendPoints(const std::vector<CaptureEventPoint>& points) {
        // Behind the message being written, the last waiting points event
        // takes these too.
        if (Outbox.size() > 1 && Outbox.back().IsPoints) {
            // The front of the outbox is never extended, because its text may be in the middle of
            // being written. With a message going out and one points event of 3 points waiting, 2
            // more points make that event 5 points long and add 64 to OutboxBytes.
            auto& waiting = Outbox.back().Points;
            waiting.insert(waiting.end(), points.begin(), points.end());
            OutboxBytes += points.size() * 32;
            return;
        }
        Outgoing o;
        o.IsPoints = true;
        o.Points = points;
        Queue(std::move(o));
    }

    // Sends a close frame once the message being written is out (a
    // WebSocket writes one frame at a time); what waits behind it is dropped.
    void Close(websocket::close_code code) {
        if (Closing || Ended)
            return;
        Closing = true;
        CloseCode = code;
        // The front must stay: the write under way reads from its text. Its completion handler
        // sees Closing and sends the close frame then.
        if (Outbox.size() > 1)
            Outbox.resize(1);
        if (Outbox.empty())
            SendClose();
    }

private:
    void SendClose() {
        Ws.async_close(CloseCode, [self = shared_from_this()](beast::error_code) { self->End(); });
    }

    void Queue(Outgoing o) {
        if (Ended || Closing)
            return;
        // A point counts as a flat 32 bytes, because its text does not exist yet.
        OutboxBytes += o.Text.size() + o.Points.size() * 32;
        Outbox.push_back(std::move(o));
        if (OutboxBytes > MaxOutboxBytes) {
            LogLine("connection " + std::to_string(Id) +
                    ": the client does not read what it is sent; closing it");
            Outbox.clear();
            beast::get_lowest_layer(Ws).close();
            return;
        }
        // A single entry means nothing was being written, so the write starts here. Otherwise the
        // completion handler of the current write goes on to this message.
        if (Outbox.size() == 1)
            Write();
    }

    void Write() {
        Outgoing& front = Outbox.front();
        if (front.IsPoints) {
            // Built as late as possible, so that points could still join the event while it
            // waited. Clearing IsPoints makes it an ordinary text message from here on.
            front.Text = PointsEventText(front.Points);
            front.IsPoints = false;
            front.Points.clear();
        }
        Ws.text(true);
        // The buffer only refers to front.Text, which must neither move nor change until the
        // handler runs. Outbox is a deque for that reason: appending to it leaves references to
        // its elements valid.
        Ws.async_write(net::buffer(front.Text),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           if (self->Outbox.empty())
                               return;
                           const std::size_t sent = self->Outbox.front().Text.size();
                           // What was added for points is an estimate and can be less than the
                           // text that was sent. If one point counted 32 and its text had 50
                           // bytes, a plain subtraction would wrap around to a huge number; the
                           // minimum stops at 0.
                           self->OutboxBytes -= std::min(self->OutboxBytes, sent);
                           self->Outbox.pop_front();
                           if (ec) {
                               self->Outbox.clear();
                               return;
                           }
                           if (!self->Outbox.empty())
                               self->Write();
                           else if (self->Closing && !self->Ended)
                               self->SendClose();
                       });
    }

    void Read() {
        // Not reading is the brake on a fast client: its data backs up in the connection. With one
        // request at the worker and 32 waiting, reading stops; when the reply arrives Pump takes
        // the next, 31 wait, and Pump calls Read again.
        if (Pending.size() >= MaxPendingRequests) {
            Paused = true;
            return;
        }
        Ws.async_read(Buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->OnRead(ec);
        });
    }

    void OnRead(beast::error_code ec) {
        if (ec) {
            if (ec == websocket::error::message_too_big)
                LogLine("connection " + std::to_string(Id) + ": a message over " +
                        std::to_string(MaxMessageBytes >> 20) + " MiB; closed with 1009");
            End();
            return;
        }
        if (!Ws.got_text()) {
            Buffer.consume(Buffer.size());
            LogLine("connection " + std::to_string(Id) + ": a binary frame; closed with 1003");
            Close(websocket::close_code::unknown_data);
            return;
        }
        const auto data = Buffer.data();
        Parsed parsed =
            ParseRequest(std::string_view(static_cast<const char*>(data.data()), data.size()));
        // The view given to ParseRequest points into Buffer, so the bytes may go only after
        // parsing. They must go before the next read, which would otherwise append its message to
        // this one.
        Buffer.consume(Buffer.size());
        Pending.push_back(std::move(parsed));
        Pump();
        Read();
    }

    // Replies go out in request order: one request at a time is with the
    // pad worker; an error found in the frame itself waits its turn too.
    void Pump() {
        while (!InFlight && !Pending.empty() && !Ended) {
            Parsed next = std::move(Pending.front());
            Pending.pop_front();
            if (!next.Value) {
                Send(ReplyError(next.Id, next.Fault));
                continue;
            }
            InFlight = true;
            // Alive until the reply is back, even while nothing is read.
            KeepAlive = shared_from_this();
            // The worker holds the session weakly: a session that ended is
            // only ever released on the network thread.
            Owner.Worker.Submit(Id, std::move(*next.Value),
                                [weak = weak_from_this(), &io = Owner.Io](std::string reply) {
                                    // This callback may run outside the loop's thread, so it does
                                    // nothing but post. If the session has ended but still exists
                                    // when the handler runs, Queue drops the reply and Pump does
                                    // nothing.
                                    net::post(io, [weak, reply = std::move(reply)] {
                                        if (auto self = weak.lock()) {
                                            // Cleared before Pump, whose loop would otherwise stop
                                            // at once. The local pointer keeps the session alive
                                            // after KeepAlive lets go.
                                            self->InFlight = false;
                                            self->KeepAlive.reset();
                                            self->Send(std::move(reply));
                                            self->Pump();
                                        }
                                    });
                                });
        }
        // Paused is set only when Read did not start a read, so calling Read here cannot put two
        // reads on the stream.
        if (Paused && Pending.size() < MaxPendingRequests && !Ended) {
            Paused = false;
            Read();
        }
    }

    // A failed read, a finished close and a failed handshake all lead here, and more than one can
    // happen to the same session. The Ended check keeps WsConnections from being lowered twice.
    // The object itself lives on until its last handler lets go of it.
    void End() {
        if (Ended)
            return;
        Ended = true;
        Pending.clear();
        KeepAlive.reset();
        Owner.Sessions.erase(Id);
        Owner.WsConnections--;
        // Whatever it queued runs first; then its pad closes at once.
        Owner.Worker.Release(Id);
        LogLine("connection " + std::to_string(Id) + " closed");
    }

    Server& Owner;
    websocket::stream<beast::tcp_stream> Ws;
    const std::uint64_t Id;
    const std::string Origin;
    // A flat buffer keeps a message in one contiguous block, which OnRead needs to pass it on as a
    // single string_view.
    beast::flat_buffer Buffer;
    std::deque<Parsed> Pending;
    std::deque<Outgoing> Outbox;
    std::size_t OutboxBytes = 0;
    bool InFlight = false;
    std::shared_ptr<WsSession> KeepAlive;
    bool Paused = false;
    bool Closing = false;
    websocket::close_code CloseCode = websocket::close_code::normal;
    bool Ended = false;
};

// One plain HTTP connection, answering requests in turn until an error, a reply that closes it, or
// an upgrade. Its pending read or write is what keeps it alive.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server& server, tcp::socket&& socket)
        : Owner(server), Stream(std::move(socket)), Count(server.HttpConnections) {
        // Counting in the constructor and destructor ties the limit of 64 to the object's life,
        // whichever way the connection ends.
        ++*Count;
    }
    ~HttpSession() { --*Count; }

    void Read() {
        // A parser takes one message only, so each request on a kept connection gets a fresh one.
        // Buffer is kept, as it may already hold the start of the next request.
        Parser.emplace();
        Parser->header_limit(16 * 1024);
        Parser->body_limit(64 * 1024);
        // The limit stays in force until it is set again, so the 30 seconds cover waiting for the
        // request, reading it and writing its answer.
        Stream.expires_after(std::chrono::seconds(30));
        http::async_read(Stream, Buffer, *Parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 beast::error_code ignored;
                                 self->Stream.socket().shutdown(tcp::socket::shutdown_send,
                                                                ignored);
                                 return;
                             }
                             self->Handle(self->Parser->release());
                         });
    }

private:
    void Respond(const http::request<http::string_body>& request, http::status status,
                 std::string_view type, std::string body, const std::string& corsOrigin = {}) {
        // Shared with the completion handler, because the response must exist until the
        // asynchronous write is done.
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::server, "scrivel/" SCRIVEL_VERSION);
        response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        if (!corsOrigin.empty()) {
            response->set(http::field::access_control_allow_origin, corsOrigin);
            // The header above differs by origin, so a cache must not give one origin's answer to
            // another.
            response->set(http::field::vary, "Origin");
        }
        // Any status other than 200 closes the connection after the reply, even if the client
        // asked to keep it.
        response->keep_alive(request.keep_alive() && status == http::status::ok);
        response->body() = std::move(body);
        // Sets the length header from the body, so it has to come after the body is assigned.
        response->prepare_payload();
        http::async_write(Stream, *response,
                          [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                              if (ec || !response->keep_alive()) {
                                  beast::error_code ignored;
                                  self->Stream.socket().shutdown(tcp::socket::shutdown_send,
                                                                 ignored);
                                  return;
                              }
                              self->Read();
                          });
    }

    void Handle(http::request<http::string_body> request) {
        const std::string text = "text/plain; charset=utf-8";
        const beast::string_view host = request[http::field::host];
        // Checked before anything else. A web page whose own domain name resolves to the loopback
        // address still sends that name as Host, and is refused here whatever it asks for.
        if (!HostAllowed(std::string_view(host.data(), host.size()), Owner.Port)) {
            LogLine("refused a request for Host '" + Printable(host) + "' (403)");
            return Respond(
                request, http::status::forbidden, text,
                "The bridge answers only to Host 127.0.0.1:" + std::to_string(Owner.Port) +
                    ", localhost:" + std::to_string(Owner.Port) +
                    " or [::1]:" + std::to_string(Owner.Port) + ".\n");
        }
        const beast::string_view originView = request[http::field::origin];
        // A copy, since the session keeps the origin after this request, which the header views
        // point into, is gone.
        const std::string origin(originView.data(), originView.size());
        const bool originAllowed = OriginAllowed(origin, Owner.Allowed);
        const beast::string_view target = request.target();
        if (websocket::is_upgrade(request)) {
            if (target != "/v1")
                return Respond(request, http::status::not_found, text,
                               "The WebSocket endpoint is /v1.\n");
            if (!originAllowed) {
                LogLine("refused a connection from origin '" +
                        (origin.empty() ? std::string("(none)") : Printable(originView)) +
                        "' (403)");
                return Respond(request, http::status::forbidden, text,
                               "This origin may not use the pad: start the bridge with "
                               "--allow-origin ORIGIN or list it in AllowedOrigins= of [Bridge] "
                               "in \"Scrivel.ini\".\n");
            }
            if (Owner.WsConnections >= MaxConnections || Owner.Stopping) {
                LogLine("refused a connection from origin '" + Printable(originView) +
                        "': " + std::to_string(MaxConnections) + " are open (503)");
                return Respond(request, http::status::service_unavailable, text,
                               "The bridge serves at most " + std::to_string(MaxConnections) +
                                   " connections at once.\n");
            }
            // Counted before the handshake, so that several slow ones cannot pass the limit
            // together: with 7 open and 1 still in its handshake, the next upgrade gets 503. End
            // takes the count back.
            Owner.WsConnections++;
            auto session =
                std::make_shared<WsSession>(Owner, std::move(Stream), Owner.NextId++, origin);
            // Stream has been moved away, so nothing here may use it again. No new read or write
            // is started either, so this HttpSession is destroyed and the connection stops
            // counting among the plain HTTP ones.
            session->Start(std::move(request));
            return;
        }
        if (request.method() == http::verb::get) {
            // Answers any origin, but only an allowed one gets the header that lets a page of
            // another origin read the reply in a browser.
            if (target == "/v1/info")
                return Respond(request, http::status::ok, "application/json",
                               nlohmann::json{{"name", "scrivel"},
                                              {"version", SCRIVEL_VERSION},
                                              {"protocol", ProtocolVersion}}
                                   .dump(),
                               originAllowed ? origin : std::string());
            if (const WebFile* file = FindWebFile(std::string_view(target.data(), target.size())))
                return Respond(request, http::status::ok, file->Type, std::string(file->Body));
        }
        Respond(request, http::status::not_found, text, "Not found.\n");
    }

    Server& Owner;
    beast::tcp_stream Stream;
    std::shared_ptr<int> Count;
    beast::flat_buffer Buffer;
    std::optional<http::request_parser<http::string_body>> Parser;
};

// Opens every address or fails as a whole, with one exception for the default IPv6 address.
// Returning false leaves acceptors that were already opened to the server's destructor.
bool Server::Listen() {
    std::vector<std::string> addresses = Options.Listen;
    const bool defaults = addresses.empty();
    if (defaults)
        addresses = {"127.0.0.1", "::1"};
    Port = Options.Port;
    std::vector<std::string> shown;
    for (const std::string& text : addresses) {
        beast::error_code ec;
        const net::ip::address address = net::ip::make_address(text, ec);
        if (ec) {
            LogLine("cannot listen on '" + text + "': not an IP address");
            return false;
        }
        if (!address.is_loopback())
            LogLine("warning: listening on " + text +
                    ", beyond this machine's loopback: other machines can reach the port "
                    "(the Host and Origin checks still apply)");
        auto acceptor = std::make_unique<tcp::acceptor>(Io);
        const tcp::endpoint endpoint(address, Port);
        acceptor->open(endpoint.protocol(), ec);
        // Has to be set before bind to take effect. On POSIX systems it allows a restart while
        // connections of the previous run still linger.
        if (!ec)
            acceptor->set_option(net::socket_base::reuse_address(true), ec);
        // Keeps an IPv6 wildcard address from taking the IPv4 port too, which could make a
        // separate IPv4 address in the list fail to bind.
        if (!ec && address.is_v6())
            acceptor->set_option(net::ip::v6_only(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            // A host without IPv6 loopback is served on 127.0.0.1 alone.
            if (defaults && address.is_v6()) {
                LogLine("not listening on [::1]: " + ec.message());
                continue;
            }
            LogLine(
                "cannot listen on " + text + " port " + std::to_string(Port) + ": " + ec.message() +
                (ec == net::error::address_in_use ? " (is another scrivel serve running?)" : ""));
            return false;
        }
        // With port 0 the system picks one for the first address, and the later addresses then ask
        // for that same number. All of them share one port, which the Host check and OwnOrigins
        // rely on.
        if (Port == 0)
            Port = acceptor->local_endpoint().port();
        shown.push_back("http://" + (address.is_v6() ? "[" + text + "]" : text) + ":" +
                        std::to_string(Port) + "/");
        Acceptors.push_back(std::move(acceptor));
    }
    // Comes after the loop because the origins contain the port, which may only be known once an
    // address is bound.
    Allowed = OwnOrigins(Port);
    Allowed.insert(Allowed.end(), Options.AllowedOrigins.begin(), Options.AllowedOrigins.end());
    std::string line = "listening on";
    for (std::size_t i = 0; i < shown.size(); ++i)
        line += (i == 0 ? " " : " and ") + shown[i];
    LogLine(line);
    for (const std::string& o : Options.AllowedOrigins)
        LogLine("allowing origin " + o);
    return true;
}

void Server::Start() {
    for (auto& acceptor : Acceptors)
        Accept(*acceptor);
    // Waits for a single signal. The set stays registered, so a second one during the shutdown is
    // caught and has no further effect.
    Signals.async_wait([this](beast::error_code ec, int signal) {
        if (!ec)
            Stop(signal);
    });
}

void Server::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor ends the pending accept with operation_aborted. A connection
        // accepted just before that arrives without an error, which is why Stopping is checked
        // too.
        if (ec == net::error::operation_aborted || Stopping)
            return;
        if (!ec) {
            if (*HttpConnections >= MaxHttpConnections) {
                LogLine("refused a connection: " + std::to_string(MaxHttpConnections) +
                        " HTTP connections are open");
                socket.close(ec);
            } else {
                // The temporary pointer is gone after this statement; the handler that Read starts
                // holds the session from then on.
                std::make_shared<HttpSession>(*this, std::move(socket))->Read();
            }
        }
        Accept(acceptor);
    });
}

void Server::Stop(int signal) {
    LogLine(std::string("stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
    Stopping = true;
    for (auto& acceptor : Acceptors) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    // Loops over a copy, so that removing an entry from Sessions cannot disturb the iteration.
    for (auto& [id, weak] : std::map<std::uint64_t, std::weak_ptr<WsSession>>(Sessions))
        if (auto session = weak.lock())
            session->Close(websocket::close_code::going_away);
    // Clients get a moment to answer the close; then the loop ends.
    ShutdownTimer.expires_after(std::chrono::seconds(1));
    ShutdownTimer.async_wait([this](beast::error_code) { Io.stop(); });
}

void Server::Deliver(std::uint64_t connection, const CaptureEvent& event) {
    // An event is posted and can arrive after its connection has ended; it is then dropped.
    auto it = Sessions.find(connection);
    if (it == Sessions.end())
        return;
    auto session = it->second.lock();
    if (!session)
        return;
    if (event.Kind == CaptureEventKind::Points)
        session->SendPoints(event.Points);
    else
        session->Send(EventText(event));
}

} // namespace

int Serve(const ServerOptions& options) {
    // The hint 1 tells Asio that a single thread runs the loop. Other threads may still post to
    // it, as the worker's callbacks do.
    net::io_context io(1);
    // The pad worker lives inside the server: it is gone, every pad closed,
    // before the loop is.
    auto server = std::make_unique<Server>(io, options);
    if (!server->Listen())
        return 1;
    server->Start();
    // Returns when the timer in Stop stops the loop, about a second after the signal. Handlers
    // still waiting then never run; they are destroyed with io, after the server.
    io.run();
    server.reset();
    LogLine("stopped");
    return 0;
}

} // namespace Orvane::Bridge
