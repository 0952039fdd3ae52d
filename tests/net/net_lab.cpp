/*
 * Builds a small private network from Linux network namespaces, with a home side, a router, an
 * outside and one cut off from the rest, and runs test code inside them. The constructor lays the
 * links through shell commands and keeps the first failure, which ok() reports, so a caller asks
 * ok() before relying on the lab. start_router() then loads firewall rules and launches miniupnpd
 * in the router's namespace; the lease query and the pausing of the router depend on it. Code
 * enters a namespace on a thread of its own, optionally forking from there. The destructor stops
 * the router before it removes the namespaces.
 */
#include "net_lab.h"

#include <fcntl.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Together with the process id this keeps names apart, both between labs in one process and
// between test programs running side by side.
std::atomic<int> lab_counter{0};

// The command goes through the shell, and the result is true only if it ran and exited with 0.
bool run_quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Error output is mixed in and the exit status dropped, so a failed command returns its message as
// the text.
std::string capture(const std::string& cmd) {
    std::string out;
    FILE* f = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!f) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
}

// A file that cannot be opened reads as empty, which lets start_router poll a log that may not
// exist yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The chains named after miniupnpd start empty for the daemon to fill. They have no hook of their
// own, so without the jumps its rules would not see a packet.
const char* const GATEWAY_NFT = R"(table inet filter {
	chain forward {
		type filter hook forward priority 0; policy accept;
		jump miniupnpd
	}
	chain miniupnpd {
	}
	chain prerouting {
		type nat hook prerouting priority -100; policy accept;
		jump prerouting_miniupnpd
	}
	chain postrouting {
		type nat hook postrouting priority 100; policy accept;
		jump postrouting_miniupnpd
	}
	chain prerouting_miniupnpd {
	}
	chain postrouting_miniupnpd {
	}
}
)";

}  // namespace

std::string NetLab::unavailable_reason() {
    if (::geteuid() != 0) return "network namespaces need root";
    if (!run_quiet("command -v ip")) return "the ip tool (iproute2) is not installed";
    // Being root is not enough in some containers, so a namespace is really created, then deleted
    // at once.
    const std::string probe = "icn-probe-" + std::to_string(::getpid()) + "-" + std::to_string(lab_counter++);
    if (!run_quiet("ip netns add " + probe)) return "ip netns add does not work here";
    run_quiet("ip netns del " + probe);
    return "";
}

std::string NetLab::router_unavailable_reason() {
    std::string r = unavailable_reason();
    if (!r.empty()) return r;
    if (!run_quiet("command -v miniupnpd")) return "miniupnpd is not installed";
    if (!run_quiet("command -v nft")) return "nft (nftables) is not installed";
    // The lab's rules live in nftables, and a build for another firewall would not put its
    // mappings there.
    if (capture("miniupnpd --version").find("nftables") == std::string::npos)
        return "miniupnpd is not the nftables build";
    return "";
}

// After the first failure nothing more is run, so the error kept is the cause and not one of its
// consequences.
bool NetLab::sh(const std::string& cmd) {
    if (!setup_error_.empty()) return false;
    if (!run_quiet(cmd)) setup_error_ = "failed: " + cmd;
    return setup_error_.empty();
}

NetLab::NetLab() {
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(lab_counter++);
    lan = "icn-lan-" + tag;
    gw = "icn-gw-" + tag;
    wan = "icn-wan-" + tag;
    none = "icn-none-" + tag;
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/inkclash-netlab-XXXXXX";
    if (char* d = ::mkdtemp(tmpl)) dir_ = d;
    else setup_error_ = "mkdtemp failed";

    for (const auto& ns : {gw, lan, wan, none}) {
        sh("ip netns add " + ns);
        sh("ip -n " + ns + " link set lo up");
    }
    // The links are made inside the namespaces, never in the machine's own.
    sh("ip link add lan0 netns " + lan + " type veth peer name gwlan0 netns " + gw);
    // The router holds one end of both links, so traffic between home and outside has to pass
    // through it.
    sh("ip link add gwwan0 netns " + gw + " type veth peer name wan0 netns " + wan);
    sh("ip -n " + gw + " addr add " + GW_LAN_IP + "/24 dev gwlan0");
    sh("ip -n " + gw + " addr add " + GW_WAN_IP + "/24 dev gwwan0");
    sh("ip -n " + lan + " addr add " + LAN_IP + "/24 dev lan0");
    sh("ip -n " + wan + " addr add 10.78.0.2/24 dev wan0");
    sh("ip -n " + gw + " link set gwlan0 up");
    sh("ip -n " + gw + " link set gwwan0 up");
    // Must come before the default route below: the kernel refuses a gateway it cannot reach over
    // a link that is up.
    sh("ip -n " + lan + " link set lan0 up");
    sh("ip -n " + wan + " link set wan0 up");
    // Discovery needs a route covering the multicast group: the default via the router.
    sh("ip -n " + lan + " route add default via " + GW_LAN_IP);
    // The setting belongs to the namespace, so the machine's own forwarding is not changed.
    sh("ip netns exec " + gw + " sysctl -qw net.ipv4.ip_forward=1");
}

NetLab::~NetLab() {
    if (router_pid_ > 0) {
        ::kill(router_pid_, SIGCONT);  // a test may have left it frozen
        ::kill(router_pid_, SIGTERM);
        int st = 0;
        // Waits up to 50 * 20 ms, one second, for a tidy exit. Once the process has been collected
        // here, the waitpid after the loop returns -1, not 0, and the forced kill is skipped.
        for (int i = 0; i < 50 && ::waitpid(router_pid_, &st, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(router_pid_, &st, WNOHANG) == 0) {
            ::kill(router_pid_, SIGKILL);
            ::waitpid(router_pid_, &st, 0);
        }
    }
    // Deleting removes just the name while a process still lives inside, hence after the router is
    // gone. Names that were not created simply fail without a sound.
    for (const auto& ns : {gw, lan, wan, none}) run_quiet("ip netns del " + ns);
    if (!dir_.empty()) run_quiet("rm -rf " + dir_);
}

bool NetLab::ok(std::string& error) const {
    error = setup_error_;
    return setup_error_.empty();
}

bool NetLab::start_router(std::string& error) {
    if (!ok(error)) return false;
    const std::string nft = dir_ + "/gw.nft";
    const std::string conf = dir_ + "/miniupnpd.conf";
    const std::string log = dir_ + "/miniupnpd.log";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // nft reads it.
    std::ofstream(nft) << GATEWAY_NFT;
    // The public address is declared (miniupnpd refuses private ones); it is
    // never put on an interface and nothing is sent to it.
    std::ofstream(conf) << "ext_ifname=gwwan0\n"
                        << "ext_ip=" << EXT_IP << "\n"
                        << "listening_ip=gwlan0\n"
                        << "http_port=5000\n"
                        << "ipv6_disable=yes\n"
                        << "enable_upnp=yes\n"
                        << "enable_natpmp=no\n"
                        << "secure_mode=yes\n"
                        << "system_uptime=no\n"
                        << "notify_interval=60\n"
                        << "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
                        << "allow 1024-65535 10.77.0.0/24 1024-65535\n"
                        << "deny 0-65535 0.0.0.0/0 0-65535\n";
    // Loaded before the daemon starts, since the chains it works on have to exist.
    if (!sh("ip netns exec " + gw + " nft -f " + nft)) {
        error = setup_error_;
        return false;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open: standard error is made a copy of what standard output has become, the
    // log.
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    const std::string pidfile = dir_ + "/miniupnpd.pid";
    // -d keeps miniupnpd in the foreground and printing, so its pid does not change and the log
    // can be watched.
    std::string args[] = {"ip", "netns", "exec", gw, "miniupnpd", "-f", conf, "-d", "-P", pidfile};
    char* argv[11];
    // The pointers lead into args, which has to outlive the spawn call; the eleventh slot is the
    // null that ends the list.
    for (int i = 0; i < 10; ++i) argv[i] = args[i].data();
    argv[10] = nullptr;
    // `ip netns exec` replaces itself with miniupnpd, so this pid is the router's.
    int rc = ::posix_spawnp(&router_pid_, "ip", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // After a failed spawn the pid is not defined, and the destructor must not signal it.
        router_pid_ = -1;
        error = "could not start miniupnpd";
        return false;
    }
    // Allows 100 * 50 ms, five seconds, for the line that says the router is listening.
    for (int i = 0; i < 100; ++i) {
        if (read_file(log).find("HTTP listening on port") != std::string::npos) return true;
        int st = 0;
        if (::waitpid(router_pid_, &st, WNOHANG) == router_pid_) {
            // The child has just been collected, so its number may go to another process, which
            // the destructor would otherwise signal. After a plain time-out the pid is kept, so
            // that the destructor stops the router.
            router_pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "miniupnpd did not start: " + read_file(log);
    return false;
}

// The result tells whether the namespace was entered; if not, fn is not run. The thread is joined
// before returning, so fn may use the caller's locals by reference.
bool NetLab::run_in(const std::string& ns, const std::function<void()>& fn) {
    bool entered = false;
    std::thread t([&] {
        // Only this thread moves; the threads it starts inherit its namespace.
        int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        // setns moves the calling thread alone, so the test's own thread stays where it was and
        // there is nothing to move back.
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}

std::string NetLab::forwarding_rules() const {
    return capture("ip netns exec " + gw + " nft list chain inet filter prerouting_miniupnpd");
}

// Forks inside the namespace, runs fn in the child and reads its text through a pipe. Locks held
// by other threads at the fork stay locked in the child, so fn must not need one.
std::string NetLab::answer_from_child(const std::string& ns, const std::function<std::string()>& fn, double timeout_s) {
    // Stays as the answer if run_in cannot enter and the lambda does not run.
    std::string answer = "<the namespace could not be entered>";
    run_in(ns, [&] {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            answer = "<no pipe>";
            return;
        }
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child: only this thread came along; it answers and leaves
            // without running any destructor or exit handler.
            ::close(out[0]);
            std::string a = fn();
            ssize_t ignored = ::write(out[1], a.data(), a.size());
            (void)ignored;
            ::_exit(0);
        }
        ::close(out[1]);
        if (pid < 0) {
            ::close(out[0]);
            answer = "<fork failed>";
            return;
        }
        answer.clear();
        // One deadline for the whole answer; it does not start again with each piece read.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        char buf[512];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                answer = "<the child did not answer in time>";
                break;
            }
            pollfd p{out[0], POLLIN, 0};
            // A poll that ran out or was interrupted goes back to the deadline check above.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            ssize_t n = ::read(out[0], buf, sizeof buf);
            // Zero means that the child has closed its end. This works because the parent closed
            // its own copy of the write end; otherwise the pipe would not report an end.
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (answer.empty()) answer = "<the child gave no answer>";
    });
    return answer;
}

// True means the router gave a clear answer: lease holds the seconds left if the port is mapped
// and is empty if it is not. False leaves the reason in error.
bool NetLab::mapping_lease(int port, std::optional<int>& lease, std::string& error) const {
    lease.reset();
    bool asked = false;
    error = "could not enter " + lan;
    run_in(lan, [&] {
        UPNPUrls urls{};
        IGDdatas data{};
        char lan_addr[64] = "";
        const std::string root = std::string("http://") + GW_LAN_IP + ":5000/rootDesc.xml";
        if (UPNP_GetIGDFromUrl(root.c_str(), &urls, &data, lan_addr, sizeof lan_addr) != 1) {
            error = "the router's description could not be read";
            return;
        }
        // The library is not told these lengths and writes up to its documented sizes, so none of
        // the arrays may be made smaller.
        char client[16] = "", iport[6] = "", desc[80] = "", enabled[4] = "", duration[16] = "";
        const std::string p = std::to_string(port);
        int r = UPNP_GetSpecificPortMappingEntry(urls.controlURL, data.first.servicetype, p.c_str(), "TCP", nullptr,
                                                 client, iport, desc, enabled, duration);
        // Freed after the query, which still reads controlURL.
        FreeUPNPUrls(&urls);
        if (r == UPNPCOMMAND_SUCCESS) {
            lease = std::atoi(duration);
            asked = true;
        } else if (r == 714) {  // NoSuchEntryInArray
            asked = true;
        } else {
            error = "the router answered " + std::to_string(r);
        }
    });
    if (asked) error.clear();
    return asked;
}

// Needs the table that start_router loads. Only TCP port 5000 is reset, so the router can still be
// discovered over UDP, but its description and control address refuse at once.
bool NetLab::refuse_router_control(std::string& error) {
    if (!sh("ip netns exec " + gw + " nft add chain inet filter input " +
            "'{ type filter hook input priority 0; policy accept; }'") ||
        !sh("ip netns exec " + gw + " nft add rule inet filter input tcp dport 5000 reject with tcp reset")) {
        error = setup_error_;
        return false;
    }
    return true;
}

// A frozen router keeps its listening socket, so the kernel still accepts connections but no reply
// comes: the caller meets silence, not a refusal.
bool NetLab::pause_router() { return router_pid_ > 0 && ::kill(router_pid_, SIGSTOP) == 0; }
bool NetLab::resume_router() { return router_pid_ > 0 && ::kill(router_pid_, SIGCONT) == 0; }
