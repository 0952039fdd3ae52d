// The real inkclash-relay on loopback: rooms opened, joined and closed by
// players' connections, the bounds on what strangers can do, and TLS.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/framing.h"
#include "relay_protocol.h"
#include "relay_test_support.h"

namespace {

using nlohmann::json;
using relay_test::open_room;
using relay_test::Player;
using relay_test::RelayProcess;


std::string frame_of(const json& j) { return encode_frame(j); }

TEST(RelayProcess, HostAndGuestMeetAndFramesPassUnchanged) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    EXPECT_EQ(relay.address(), "tcp://127.0.0.1:" + std::to_string(relay.port()));
    Player host(relay.port()), guest(relay.port());
    const std::string code = open_room(host);
    ASSERT_EQ(code.size(), 6u);

    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(guest.receive(), json({{"relay", "joined"}}));
    EXPECT_EQ(host.receive(), json({{"relay", "guest_joined"}}));

    // Byte for byte, both ways, the largest frame the peers take included.
    const std::string from_guest = frame_of({{"type", "party_join"}, {"name", "Gr\xc3\xa9ta"}}) +
                                   frame_of({{"type", "sprites"}, {"sprites", json::object()}});
    // Two frames go out in one write, and the far side must get the same bytes in the same order,
    // without anything of the relay's own between them.
    ASSERT_TRUE(guest.send_bytes(from_guest));
    EXPECT_EQ(relay_test::read_exactly(host.socket(), from_guest.size()), from_guest);
    const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);
    const std::string from_host = frame_of({{"type", "start"}, {"pvp", true}}) + big + frame_of({{"type", "state"}});
    // Sent from a second thread because the blocking write of about a megabyte may only finish
    // once the guest reads; writing and then reading on one thread could wait forever.
    std::thread writer([&] { host.send_bytes(from_host); });
    EXPECT_EQ(relay_test::read_exactly(guest.socket(), from_host.size()), from_host);
    writer.join();

    // The host leaves right after a last message: it still arrives, then
    // the guest's connection ends as a lost direct connection would.
    ASSERT_TRUE(host.send({{"type", "disconnect"}}));
    host.socket().shutdown();
    EXPECT_EQ(guest.receive(), json({{"type", "disconnect"}}));
    EXPECT_TRUE(guest.closed_within(5));
    // The relay logs from its own process, so its closing line is waited for before the log is
    // copied; the opened and joined lines checked next were written earlier.
    ASSERT_TRUE(relay.wait_for_log("room " + code + " closed: host left"));
    const std::string log = relay.log();
    EXPECT_NE(log.find("room " + code + " opened by 127.0.0.1"), std::string::npos) << log;
    EXPECT_NE(log.find("room " + code + " joined by 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("party_join"), std::string::npos) << "never a frame's contents";
    EXPECT_EQ(log.find("Gr"), std::string::npos);
    EXPECT_EQ(relay.stop(), 0);
}

TEST(RelayProcess, ASecondGuestIsRefusedAndTheFirstPlaysOn) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    Player host(relay.port()), guest(relay.port()), second(relay.port());
    const std::string code = open_room(host);
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    ASSERT_EQ(guest.receive(), json({{"relay", "joined"}}));
    ASSERT_EQ(host.receive(), json({{"relay", "guest_joined"}}));

    ASSERT_TRUE(second.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(second.receive(), json({{"relay", "error"}, {"error", "room is full"}}));
    EXPECT_TRUE(second.closed_within(5));

    ASSERT_TRUE(host.send({{"type", "state"}, {"n", 1}}));
    EXPECT_EQ(guest.receive(), json({{"type", "state"}, {"n", 1}}));
    ASSERT_TRUE(guest.send({{"type", "input"}}));
    EXPECT_EQ(host.receive(), json({{"type", "input"}}));

    // When the guest leaves, the room is over for good: no new guest.
    guest.socket().shutdown();
    // The host's connection ending shows that the relay has dealt with the guest's leaving; asking
    // earlier, late might still find the room.
    EXPECT_TRUE(host.closed_within(5));
    Player late(relay.port());
    ASSERT_TRUE(late.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(late.receive(), json({{"relay", "error"}, {"error", "no such room"}}));
}

TEST(RelayProcess, StrangersFirstFramesAreRefusedClearly) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Prefixes are four bytes, highest first: 00 00 00 05 announces five, and the five braces
    // after it are not JSON. The explicit length 4 keeps the zero bytes, where a plain C string
    // would stop at the first. Prefixes that announce nothing or far too much are answered
    // although no body follows, so the relay decides on the prefix alone. A lower-case code is
    // refused as malformed, not tidied.
    const Case cases[] = {
        {frame_of({{"relay", "join"}, {"room", "ZZZZZZ"}}), "no such room"},
        {frame_of({{"relay", "join"}, {"room", "zzzzzz"}}), "bad room code"},
        {frame_of({{"relay", "join"}, {"room", json::array()}}), "bad room code"},
        {frame_of({{"relay", "dance"}}), "bad request"},
        {frame_of({{"type", "party_join"}}), "bad request"},  // a game that thinks it reached a host
        {frame_of(json::array({1, 2})), "bad request"},
        {std::string("\0\0\0\x05", 4) + "{{{{{", "bad request"},
        {std::string("\0\0\0\0", 4), "bad request"},
        {std::string("\x7f\xff\xff\xff", 4), "bad request"},  // announces 2 GB
        {relay_test::frame_of_body_size(RELAY_HELLO_MAX_BYTES + 1), "bad request"},
    };
    for (const Case& c : cases) {
        Player p(relay.port());
        ASSERT_TRUE(p.send_bytes(c.bytes));
        EXPECT_EQ(p.receive(), json({{"relay", "error"}, {"error", c.error}})) << json(c.bytes).dump();
        EXPECT_TRUE(p.closed_within(5));
    }
    // It serves on as before.
    Player host(relay.port());
    EXPECT_EQ(open_room(host).size(), 6u);
}

TEST(RelayProcess, AFrameOverThePeersLimitEndsTheRoom) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    Player host(relay.port()), guest(relay.port());
    const std::string code = open_room(host);
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    ASSERT_TRUE(guest.receive());
    ASSERT_TRUE(host.receive());
    // One good frame, then a prefix one byte over the limit: the good one
    // still arrives, the room ends, nothing of the oversized one is passed.
    ASSERT_TRUE(host.send({{"type", "state"}}));
    // 00 0f 42 41 is 1000001, one more than the 1000000 a body may have. Only 1000 of the
    // announced bytes follow, so a relay that waited for the whole frame before judging it would
    // not end the room here.
    ASSERT_TRUE(host.send_bytes(std::string("\x00\x0f\x42\x41", 4) + std::string(1000, 'x')));
    EXPECT_EQ(guest.receive(), json({{"type", "state"}}));
    EXPECT_TRUE(guest.closed_within(5));
    EXPECT_TRUE(host.closed_within(5));
    EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: frame too large from host"));
}

TEST(RelayProcess, SlowReadersAreDropped) {
    // By the bound on what waits for them, and by how long nothing is taken.
    const std::vector<std::vector<std::string>> setups = {
        {"--queued-bytes", "2000004", "--write-seconds", "600"},
        {"--queued-bytes", "200000000", "--write-seconds", "1"},
    };
    for (const auto& setup : setups) {
        // The room's rate is raised out of the way; otherwise it would hold the host back and the
        // guest would hardly fall behind.
        std::vector<std::string> args = {"--room-bytes-per-second", "1e9", "--room-burst-bytes", "1e9"};
        args.insert(args.end(), setup.begin(), setup.end());
        RelayProcess relay(args);
        ASSERT_TRUE(relay.started());
        Player host(relay.port()), guest(relay.port());
        const std::string code = open_room(host);
        ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
        ASSERT_TRUE(guest.receive());
        ASSERT_TRUE(host.receive());
        // The guest reads nothing more; the host sends 60 MB (once the room
        // is over the relay reads and drops the rest for a moment).
        const std::string big = relay_test::frame_of_body_size(MAX_MESSAGE_BYTES);
        for (int sent = 0; sent < 60 && host.send_bytes(big); ++sent) {
        }
        EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: slow reader: guest")) << relay.log();
        EXPECT_TRUE(host.closed_within(5));
        EXPECT_TRUE(guest.closed_within(10));
    }
}

TEST(RelayProcess, SilentConnectionsAndIdleRoomsAreClosed) {
    RelayProcess relay({"--hello-seconds", "1", "--idle-seconds", "1"});
    ASSERT_TRUE(relay.started());
    Player silent(relay.port()), half(relay.port());
    // Two of the four prefix bytes: having sent something does not save a connection, only a whole
    // first frame in time does. The length 2 is needed, as "\0\0" taken as a C string is empty.
    ASSERT_TRUE(half.send_bytes(std::string("\0\0", 2)));  // half a prefix, then nothing
    EXPECT_TRUE(silent.closed_within(5));
    EXPECT_TRUE(half.closed_within(5));

    Player host(relay.port()), guest(relay.port());
    const std::string code = open_room(host);
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    ASSERT_TRUE(guest.receive());
    EXPECT_TRUE(host.closed_within(5));
    EXPECT_TRUE(guest.closed_within(5));
    EXPECT_TRUE(relay.wait_for_log("room " + code + " closed: idle"));
}

TEST(RelayProcess, AWaitingHostThatLeavesClosesItsRoom) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    std::string code;
    {
        Player host(relay.port());
        code = open_room(host);
        ASSERT_FALSE(code.empty());
    }
    // Without this wait the join below could reach the relay before it notices that the host is
    // gone.
    ASSERT_TRUE(relay.wait_for_log("room " + code + " closed: host left"));
    Player guest(relay.port());
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    EXPECT_EQ(guest.receive(), json({{"relay", "error"}, {"error", "no such room"}}));
}

TEST(RelayProcess, OneAddressIsBoundedInRoomsConnectionsAndRequests) {
    {
        // Each block runs its own relay with one limit lowered, so counts from one limit cannot
        // spill into the next. a and b stay connected and keep their rooms, which makes c's the
        // third.
        RelayProcess relay({"--rooms-per-address", "2"});
        ASSERT_TRUE(relay.started());
        Player a(relay.port()), b(relay.port()), c(relay.port());
        EXPECT_FALSE(open_room(a).empty());
        EXPECT_FALSE(open_room(b).empty());
        ASSERT_TRUE(c.send({{"relay", "open"}}));
        EXPECT_EQ(c.receive(), json({{"relay", "error"}, {"error", "too many rooms from your address"}}));
    }
    {
        RelayProcess relay({"--max-connections-per-address", "3"});
        ASSERT_TRUE(relay.started());
        Player a(relay.port()), b(relay.port()), c(relay.port());
        ASSERT_FALSE(open_room(a).empty());  // the first three are served
        // The fourth connection while three are held: it is closed without having sent anything,
        // and b can still open its room afterwards.
        Player d(relay.port());
        EXPECT_TRUE(d.closed_within(5));
        EXPECT_FALSE(open_room(b).empty());
    }
    {
        // Three requests are allowed at once and next to nothing is refilled during the test. Each
        // request comes over a new connection and names no open room, so the count goes by address
        // and includes failed joins; the fourth, the same request, gets another answer.
        RelayProcess relay({"--hello-burst", "3", "--hello-refill", "0.001"});
        ASSERT_TRUE(relay.started());
        for (int i = 0; i < 3; ++i) {
            Player p(relay.port());
            ASSERT_TRUE(p.send({{"relay", "join"}, {"room", "ZZZZZZ"}}));
            EXPECT_EQ(p.receive(), json({{"relay", "error"}, {"error", "no such room"}}));
        }
        Player p(relay.port());
        ASSERT_TRUE(p.send({{"relay", "join"}, {"room", "ZZZZZZ"}}));
        EXPECT_EQ(p.receive(), json({{"relay", "error"}, {"error", "too many requests, try later"}}));
    }
}

TEST(RelayProcess, OverTheRoomsRateFramesWaitButAllArrive) {
    // 3 MB at 1 MB a second beyond a 1 MB bucket: at least 2 seconds, and
    // every byte in order.
    RelayProcess relay({"--room-bytes-per-second", "1000000", "--room-burst-bytes", "1000004"});
    ASSERT_TRUE(relay.started());
    Player host(relay.port()), guest(relay.port());
    const std::string code = open_room(host);
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    ASSERT_TRUE(guest.receive());
    ASSERT_TRUE(host.receive());
    std::string sent;
    // Bodies of 1000000, 999999 and 999998 bytes: the differing lengths make frames that change
    // places show in the comparison.
    for (int i = 0; i < 3; ++i) sent += relay_test::frame_of_body_size(MAX_MESSAGE_BYTES - i);
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { host.send_bytes(sent); });
    const std::string got = relay_test::read_exactly(guest.socket(), sent.size(), 20);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    EXPECT_TRUE(got == sent);
    // 3000009 bytes are sent and the full bucket covers 1000004, which leaves 2000005 at 1000000 a
    // second, about 2 seconds; 1.8 leaves some room for timing.
    EXPECT_GE(took, 1.8);
}

TEST(RelayProcess, StopsCleanlyWithRoomsOpen) {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    Player host(relay.port()), guest(relay.port());
    const std::string code = open_room(host);
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", code}}));
    ASSERT_TRUE(guest.receive());
    EXPECT_EQ(relay.stop(), 0);
    EXPECT_TRUE(host.closed_within(5));
    EXPECT_TRUE(guest.closed_within(5));
    EXPECT_NE(relay.log().find("room " + code + " closed: relay stopping"), std::string::npos);
}

// ---- TLS ----

// A player's TLS connection, made with OpenSSL directly (blocking).
class TlsPlayer {
public:
    // ok_ turns true only after the whole handshake. An early return leaves ssl_ null, so ok() has
    // to be checked before send() or receive(), which need ssl_.
    explicit TlsPlayer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval five{5, 0};
        // Bounds each blocking read, the handshake's included, so a relay that says nothing gives
        // a failed read after five seconds instead of a hang.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
        // A new client context does not verify the server's certificate by default, so the one
        // made for the test is accepted.
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (fd_ < 0 || !ctx_ || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        ok_ = SSL_connect(ssl_) == 1;
    }
    ~TlsPlayer() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    bool send(const json& j) {
        const std::string f = encode_frame(j);
        return SSL_write(ssl_, f.data(), static_cast<int>(f.size())) == static_cast<int>(f.size());
    }
    std::optional<json> receive() {
        std::string head = read(4);
        if (head.size() != 4) return std::nullopt;
        // Puts the prefix together highest byte first, so 00 00 01 02 gives 258. Going through
        // uint8_t matters where char is signed: a byte of 0x80 or more would otherwise fill the
        // higher bits with ones.
        const std::uint32_t n = (std::uint32_t(std::uint8_t(head[0])) << 24) |
                                (std::uint32_t(std::uint8_t(head[1])) << 16) |
                                (std::uint32_t(std::uint8_t(head[2])) << 8) | std::uint8_t(head[3]);
        const std::string body = read(n);
        if (body.size() != n) return std::nullopt;
        return json::parse(body);
    }

private:
    // Returns fewer than n bytes when the connection ends or a read times out; receive() tells by
    // the size. The loop is needed because one SSL_read gives at most one TLS record.
    std::string read(std::size_t n) {
        std::string out(n, '\0');
        std::size_t have = 0;
        while (have < n) {
            const int r = SSL_read(ssl_, out.data() + have, static_cast<int>(n - have));
            if (r <= 0) break;
            have += static_cast<std::size_t>(r);
        }
        out.resize(have);
        return out;
    }

    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool ok_ = false;
};

TEST(RelayProcess, PlayersCanConnectWithTls) {
    // Declared before the relay so that it is destroyed after it and the certificate files last as
    // long as the relay runs.
    lobby_test::TempDir dir;
    ASSERT_TRUE(relay_test::make_test_certificate(dir));
    RelayProcess relay({"--cert", dir.file("cert.pem"), "--key", dir.file("key.pem")});
    ASSERT_TRUE(relay.started());
    EXPECT_EQ(relay.address(), "tls://127.0.0.1:" + std::to_string(relay.port()));

    TlsPlayer host(relay.port()), guest(relay.port());
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(guest.ok());
    ASSERT_TRUE(host.send({{"relay", "open"}}));
    const auto opened = host.receive();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(guest.send({{"relay", "join"}, {"room", opened->value("room", "")}}));
    EXPECT_EQ(guest.receive(), json({{"relay", "joined"}}));
    EXPECT_EQ(host.receive(), json({{"relay", "guest_joined"}}));
    ASSERT_TRUE(guest.send({{"type", "party_join"}}));
    EXPECT_EQ(host.receive(), json({{"type", "party_join"}}));

    // A plain connection to a TLS relay gets nowhere and is closed.
    Player plain(relay.port());
    // These bytes are no TLS handshake, so the relay gets no request from them. Whether the write
    // succeeds does not matter, only that no answer comes and the connection ends.
    plain.send({{"relay", "open"}});
    EXPECT_FALSE(plain.receive(2));
    EXPECT_TRUE(plain.closed_within(12));
}

}  // namespace
