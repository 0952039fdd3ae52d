// A throwaway PostgreSQL server for the lobby's tests and benchmark: a new
// cluster in a temporary folder, listening only on 127.0.0.1 on a free port,
// run as an unprivileged user (the "postgres" account when started as root),
// with trust authentication for the user "lobby". It is stopped and its
// folder removed when the object goes, and also when the process that made
// it dies without tidying up.
#pragma once

#include <string>

class ScratchPostgres {
public:
    struct Settings {
        // Commit durability as a real deployment has it; tests turn it off,
        // since their data is thrown away.
        bool durable = false;
    };

    // Why no server can be started here, or "" when one can.
    static std::string unavailable_reason();

    ScratchPostgres() : ScratchPostgres(Settings{}) {}
    explicit ScratchPostgres(const Settings& settings);
    ~ScratchPostgres();
    ScratchPostgres(const ScratchPostgres&) = delete;
    ScratchPostgres& operator=(const ScratchPostgres&) = delete;

    // Running, with the database "inkclash" made; error() says why not.
    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    int port() const { return port_; }
    // The connection URI of a database of this server.
    std::string url(const std::string& database = "inkclash") const;
    // Makes another empty database; false on failure.
    bool create_database(const std::string& name);

    // Stops the server (fast: open sessions are ended) and starts it again
    // on the same port and data. Each returns true when done.
    bool stop();
    bool start();
    bool running() const { return running_; }
    // The server's main process, while it runs (-1 otherwise).
    int server_pid() const;
    // What the server logged.
    std::string log() const;

private:
    bool prepare_data();
    bool pg_ctl(const std::string& action);

    Settings settings_;
    std::string bin_;     // folder of initdb, pg_ctl, postgres
    std::string folder_;  // the temporary folder (data/ and server.log in it)
    int port_ = 0;
    bool running_ = false;
    std::string error_;
    int watchdog_pid_ = -1;
    int watchdog_fd_ = -1;
};
