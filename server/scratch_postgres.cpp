/*
 * Sets up, starts, stops and removes a private PostgreSQL cluster by running the server's own
 * programs as child processes. The constructor goes in order: find the programs, make folder_,
 * fork a watchdog, copy a cached data folder, start on a free port, create the first database. A
 * failing step leaves its reason in error_ and returns without throwing, so the destructor still
 * tidies up. stop(), start() and the destructor go by running_ to decide whether pg_ctl has
 * anything to do.
 */
#include "scratch_postgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "pg_connection.h"

namespace fs = std::filesystem;

namespace {

// Who runs the server: this process's own user, or "postgres" for root
// (the server refuses to run as root).
struct ServerUser {
    bool switch_to = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Returns an empty string when no folder holds all three programs. A folder named by the
// environment variable is final: if it lacks one of them, nothing else is searched.
std::string find_bin_dir() {
    auto has_server = [](const fs::path& dir) {
        std::error_code ec;
        return fs::exists(dir / "initdb", ec) && fs::exists(dir / "pg_ctl", ec) && fs::exists(dir / "postgres", ec);
    };
    if (const char* env = std::getenv("INKCLASH_PG_BINDIR")) return has_server(env) ? env : "";
    // Debian keeps the server programs per major version, off the PATH.
    fs::path best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        fs::path bin = entry.path() / "bin";
        if (!has_server(bin)) continue;
        // Versions compare as numbers, since as text "9.6" would beat "10"; atoi reads 9 and 10
        // here, so the folder for 10 wins.
        if (best.empty() || std::atoi(entry.path().filename().c_str()) >
                                std::atoi(best.parent_path().filename().c_str())) {
            best = bin;
        }
    }
    if (!best.empty()) return best.string();
    for (const char* dir : {"/usr/local/pgsql/bin", "/usr/bin"}) {
        if (has_server(dir)) return dir;
    }
    return "";
}

bool server_user(ServerUser& user, std::string& why) {
    if (geteuid() != 0) {
        user.uid = getuid();
        user.gid = getgid();
        return true;
    }
    const passwd* pw = getpwnam("postgres");
    if (!pw) {
        why = "running as root and there is no 'postgres' account to run a PostgreSQL server as";
        return false;
    }
    user.switch_to = true;
    user.uid = pw->pw_uid;
    user.gid = pw->pw_gid;
    return true;
}

// Where the scratch folders go. A server run as another user must reach
// them, so a private temporary folder (TMPDIR under root's home, say) gives
// way to /tmp then.
fs::path scratch_base(const ServerUser& user) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return "/tmp";
    if (!user.switch_to) return base;
    // Walks up to the root, as every folder on the way needs the search bit for others: with /root
    // at mode 0700, /root/tmp fails at /root and /tmp is used. The root is its own parent_path, so
    // the break ends the loop.
    for (fs::path p = base; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/tmp";
        if (p == p.root_path()) break;
    }
    return base;
}

// In a child between fork and exec: only calls that are safe there.
bool become(const ServerUser& user) {
    if (!user.switch_to) return true;
    // The order matters: once setuid has given up root, neither the groups nor the gid could be
    // changed.
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

// Runs a program as the server user with its output appended to `log`;
// waits at most `limit`. Returns its exit status, or -1.
int run_as(const ServerUser& user, std::vector<std::string> args, const std::string& log,
           std::chrono::seconds limit) {
    // Built before the fork, because allocating in the child could hang if another thread held the
    // heap lock at that moment. The pointers lead into args, which must stay unchanged until exec.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        int in = open("/dev/null", O_RDONLY);
        // The log is opened before become(), so it works even where the server user could not open
        // it. Exit status 126 means this setup failed, 127 that the program could not be executed.
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || !become(user)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            // The wait after the kill reaps the child, so no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reports; 0 is returned on
// failure. The port is released again on return, so another process may take it before the server
// does.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// Wraps the text in single quotes for /bin/sh, closing and reopening them around an inner quote:
// it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool chown_tree(const fs::path& root, const ServerUser& user) {
    if (!user.switch_to) return true;
    if (lchown(root.c_str(), user.uid, user.gid) != 0) return false;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (lchown(entry.path().c_str(), user.uid, user.gid) != 0) return false;
    }
    return !ec;
}

}  // namespace

std::string ScratchPostgres::unavailable_reason() {
    if (find_bin_dir().empty()) {
        return "no PostgreSQL server programs (initdb, pg_ctl, postgres) were found; scripts/install-deps.sh "
               "installs them (package postgresql), INKCLASH_PG_BINDIR names another folder";
    }
    ServerUser user;
    std::string why;
    if (!server_user(user, why)) return why;
    return "";
}

ScratchPostgres::ScratchPostgres(const Settings& settings) : settings_(settings) {
    error_ = unavailable_reason();
    if (!error_.empty()) return;
    bin_ = find_bin_dir();
    ServerUser user;
    server_user(user, error_);

    // mkdtemp fills in the X's in place and makes the folder with mode 0700, so another server
    // user needs chown_tree to enter it.
    std::string tmpl = (scratch_base(user) / "inkclash_pg_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        error_ = "cannot make a temporary folder";
        return;
    }
    folder_ = tmpl;
    if (!chown_tree(folder_, user)) {
        error_ = "cannot hand the temporary folder to the server's user";
        return;
    }

    // A watchdog that stops the server and removes the folder should this
    // process die without doing it: it waits for the end of a pipe whose
    // other end only this process holds.
    int fds[2];
    // Close-on-exec keeps the write end out of the programs started later. The server would
    // otherwise hold it open, and the watchdog would not see the end of the pipe when this process
    // dies.
    if (pipe2(fds, O_CLOEXEC) == 0) {
        std::string cleanup = shell_quoted(bin_ + "/pg_ctl") + " -D " + shell_quoted(folder_ + "/data") +
                              " -m immediate -w -t 30 stop >/dev/null 2>&1; rm -rf " + shell_quoted(folder_);
        std::vector<std::string> args = {"/bin/sh", "-c", cleanup};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // The child's own copy of the write end would keep read() from ever reporting the end.
            close(fds[1]);
            setsid();  // out of the test's process group: a signal to it leaves the watchdog to work
            char byte;
            while (read(fds[0], &byte, 1) != 0) {
            }
            if (become(user)) execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[0]);
        if (pid > 0) {
            watchdog_pid_ = pid;
            watchdog_fd_ = fds[1];
        } else {
            // A failed fork is tolerated: the server then runs without a watchdog, and cleanup
            // rests on the destructor.
            close(fds[1]);
        }
    }

    if (!prepare_data()) return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new port for each attempt, since the last one may have been taken between free_port()
        // and the server's bind.
        port_ = free_port();
        if (start()) break;
    }
    if (!running_) {
        error_ = "the PostgreSQL server did not start; its log:\n" + log();
        return;
    }
    if (!create_database("inkclash")) error_ = "cannot create the database";
}

ScratchPostgres::~ScratchPostgres() {
    if (watchdog_pid_ > 0) {
        // Killed before its pipe is closed: the close would wake it, and it would stop the server
        // and delete the folder while the lines below do the same.
        kill(watchdog_pid_, SIGKILL);
        waitpid(watchdog_pid_, nullptr, 0);
    }
    if (watchdog_fd_ >= 0) close(watchdog_fd_);
    if (running_) {
        pg_ctl("stop");
    }
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

bool ScratchPostgres::prepare_data() {
    ServerUser user;
    server_user(user, error_);
    // initdb takes seconds; its result is kept beside the temporary folders,
    // one per server build and user, and copied for each server.
    std::error_code ec;
    // The server program's modification time is part of the key, so an upgraded server gets a new
    // template.
    auto stamp = fs::last_write_time(fs::path(bin_) / "postgres", ec).time_since_epoch().count();
    char key[64];
    std::snprintf(key, sizeof key, "%u_%zx", static_cast<unsigned>(user.uid),
                  std::hash<std::string>{}(bin_ + "|" + std::to_string(stamp)));
    const fs::path templ = scratch_base(user) / (std::string("inkclash_pg_template_") + key);
    const std::string init_log = folder_ + "/initdb.log";

    // The lock covers the check, the build and the copy, so parallel processes wait for one initdb
    // and none copies a template being replaced.
    int lock = open((templ.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        error_ = "cannot lock the cluster template";
        return false;
    }
    if (!fs::exists(templ / "data" / "PG_VERSION", ec)) {
        // Built under a name of its own and renamed when complete, so an initdb cut short does not
        // pass for a template.
        const fs::path fresh = templ.string() + ".new" + std::to_string(getpid());
        fs::remove_all(fresh, ec);
        fs::create_directories(fresh, ec);
        bool made = !ec && chown_tree(fresh, user) &&
                    run_as(user,
                           {bin_ + "/initdb", "-D", (fresh / "data").string(), "-U", "lobby", "-A", "trust", "-E",
                            "UTF8", "--locale=C", "--no-sync"},
                           init_log, std::chrono::seconds(120)) == 0;
        fs::remove_all(templ, ec);
        if (made) fs::rename(fresh, templ, ec);
        if (!made || ec) {
            fs::remove_all(fresh, ec);
            flock(lock, LOCK_UN);
            close(lock);
            std::ifstream in(init_log);
            std::stringstream text;
            text << in.rdbuf();
            error_ = "initdb failed:\n" + text.str();
            return false;
        }
    }
    // cp keeps the modes the server insists on (0700 for its folder).
    const int copied = run_as(user, {"/bin/cp", "-a", (templ / "data").string(), folder_ + "/data"}, init_log,
                              std::chrono::seconds(60));
    flock(lock, LOCK_UN);
    close(lock);
    if (copied != 0) {
        error_ = "cannot copy the cluster template";
        return false;
    }
    return true;
}

bool ScratchPostgres::pg_ctl(const std::string& action) {
    ServerUser user;
    std::string why;
    server_user(user, why);
    std::vector<std::string> args = {bin_ + "/pg_ctl", "-D", folder_ + "/data", "-w", "-t", "30"};
    if (action == "start") {
        std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                              " -c unix_socket_directories='' -c max_connections=60";
        if (!settings_.durable) options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
        args.insert(args.end(), {"-l", folder_ + "/server.log", "-o", options, "start"});
    } else {
        args.insert(args.end(), {"-m", "fast", "stop"});
    }
    // The limit of 40 seconds lies above pg_ctl's own 30, so pg_ctl can give up and report by
    // itself before it is killed.
    return run_as(user, args, folder_ + "/pg_ctl.log", std::chrono::seconds(40)) == 0;
}

// When stopping fails, running_ stays true, so the destructor tries once more before removing the
// folder.
bool ScratchPostgres::stop() {
    if (!running_) return true;
    if (!pg_ctl("stop")) return false;
    running_ = false;
    return true;
}

bool ScratchPostgres::start() {
    if (running_) return true;
    running_ = pg_ctl("start");
    return running_;
}

std::string ScratchPostgres::url(const std::string& database) const {
    return "postgresql://lobby@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

bool ScratchPostgres::create_database(const std::string& name) {
    // The name is joined into the SQL, as CREATE DATABASE takes no parameters. These characters
    // need no quoting and are not changed by PostgreSQL's folding to lower case.
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    try {
        PgConnection conn(url("postgres"), {{"connect_timeout", "10"}});
        conn.run("CREATE DATABASE " + name);
        return true;
    } catch (const PgError&) {
        return false;
    }
}

int ScratchPostgres::server_pid() const {
    if (!running_) return -1;
    // The first line of postmaster.pid is the main process's id; if the file cannot be opened, pid
    // stays -1.
    std::ifstream in(folder_ + "/data/postmaster.pid");
    int pid = -1;
    in >> pid;
    return pid;
}

std::string ScratchPostgres::log() const {
    std::ifstream in(folder_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
