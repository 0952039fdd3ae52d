// A client of an OpenAI-compatible image-generation service (GitHub Models in
// use): one operation, image generation, answered with the first image's
// base64 text. The access token is held privately and only ever sent as the
// bearer header of a request; it is never logged, shown or stored.
#pragma once

#include <optional>
#include <string>

struct ImageGenerationRequest {
    std::string model;
    std::string prompt;
    int n = 1;
    std::string size;
    std::string response_format;
};

// The answer of one generation: the first image's base64 text, or why there is none.
struct ImageGenerationResult {
    std::optional<std::string> b64_json;
    std::string error;  // "" when b64_json holds text
};

class ImageServiceClient {
public:
    // The path under the base URL that generates images.
    static constexpr const char* GENERATIONS_PATH = "/images/generations";
    // The longest answer read: a 2048 x 2048 PNG as base64 text, with room to spare.
    static constexpr size_t MAX_ANSWER_BYTES = 32u << 20;

    // Absent when there is no token or no base URL: without a token nothing is ever sent.
    static std::optional<ImageServiceClient> create(std::string base_url, std::string api_key, long timeout_ms);

    // One blocking request (for background threads). Any failure (network,
    // refusal, status other than 2xx, an answer of another shape) is an error.
    ImageGenerationResult generate(const ImageGenerationRequest& request) const;

    // The full generation endpoint.
    std::string endpoint() const;

private:
    ImageServiceClient(std::string base_url, std::string api_key, long timeout_ms);

    std::string base_url_;
    std::string api_key_;
    long timeout_ms_;
};

// Reads a generation answer: {"data": [{"b64_json": "<text>"}, ...]}. Absent
// (with the reason in `error`) for text that is not JSON, another shape, or an
// empty image text.
std::optional<std::string> first_image_b64(const std::string& body, std::string& error);
