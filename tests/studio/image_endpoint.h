// A loopback image-generation endpoint for the AI preset tests: it records
// each request (body and Authorization header) and answers through a
// responder the test chooses per request number; `hold` stalls an answer.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace studio_test {

struct ImageCall {
    nlohmann::json body;
    std::string authorization;
    std::string target;
};

class ImageEndpoint {
public:
    // index: 0 for the first request, 1 for the next, ...
    using Responder = std::function<void(int index, const httplib::Request&, httplib::Response&)>;

    explicit ImageEndpoint(Responder responder) : responder_(std::move(responder)) {
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            int index = 0;
            Responder respond;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = static_cast<int>(calls_.size());
                calls_.push_back({nlohmann::json::parse(req.body, nullptr, false), req.get_header_value("Authorization"),
                                  req.target});
                respond = responder_;
            }
            changed_.notify_all();
            respond(index, req, res);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the listening loop has started would be lost.
        for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~ImageEndpoint() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // The base URL, as GITHUB_MODELS_URL holds it.
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/inference"; }

    std::vector<ImageCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    // Stalls the calling handler for `d` or until the endpoint closes.
    void hold(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, d, [&] { return closing_ || released_; });
    }
    // Lets every held handler go on.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    // An answer of the shape the service gives.
    static void answer_image(httplib::Response& res, const std::string& b64) {
        res.set_content(nlohmann::json{{"created", 1}, {"data", {{{"b64_json", b64}}}}}.dump(), "application/json");
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool released_ = false;
    Responder responder_;
    std::vector<ImageCall> calls_;
};

// Sets an environment variable (or removes it, for absent) for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace studio_test
