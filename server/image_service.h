// inkclash-images: a small OpenAI-compatible image-generation service for tests
// and for local play without the real one. It answers image generation
// requests with a freshly painted PNG (a glossy orb whose colours follow the
// prompt), in the answer shape the game reads.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

struct ImageReply {
    int status = 200;
    nlohmann::json body;
};

class ImageService {
public:
    // The largest body a generation request may have.
    static constexpr size_t MAX_BODY_BYTES = 64 * 1024;
    static constexpr size_t MAX_PROMPT_CHARS = 32000;

    // With a token, requests must carry "Authorization: Bearer <token>"; without
    // one any bearer token is accepted (but one must be there).
    explicit ImageService(std::optional<std::string> token);

    // One POST to the generation path: the raw body and the Authorization header.
    ImageReply generate(const std::string& body, const std::string& authorization) const;

private:
    std::optional<std::string> token_;
};

// Installs the generation path's handler on `routes`; with `log_requests`
// one line per generation goes to standard error. `service` must outlive
// the server.
void install_image_routes(httplib::Server& routes, const ImageService& service, bool log_requests);

// A w x w RGBA PNG painted from `seed_text`; empty when encoding fails.
std::string painted_png(const std::string& seed_text, int side);

// Standard base64 with "=" padding.
std::string base64_text(const std::string& bytes);
