/*
 * Answers image-generation requests with a picture painted on the spot. The route handler passes
 * the raw body and the Authorization header to generate, which checks the token, then the body's
 * size, its JSON and its fields, and replies with an error at the first check that fails. Model
 * and prompt then form a seed whose hash picks the colours, and the encoded PNG travels as base64
 * inside the JSON answer. Generating only reads the stored token, so requests may run side by
 * side.
 */
#include "image_service.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

ImageReply error_reply(int status, const std::string& code, const std::string& message) {
    return ImageReply{status, {{"error", {{"code", code}, {"message", message}}}}};
}

// Compares without leaking how much of the token matched through timing.
bool same_secret(const std::string& a, const std::string& b) {
    // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

struct Rgb {
    double r, g, b;
};

// Turns HSL into RGB at a fixed saturation of 0.9; hue is in degrees from 0 up to 360, light from
// 0 to 1. For hue 0 and light 0.5, a is 0.45: red has k = 0 and gives 255 * 0.95 = 242.25, the
// others have k = 8 and 4 and give 255 * 0.05 = 12.75.
Rgb hue_color(double hue, double light) {
    auto channel = [&](double shift) {
        const double k = std::fmod(shift + hue / 30.0, 12.0);
        const double a = 0.9 * std::min(light, 1.0 - light);
        return 255.0 * (light - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0})));
    };
    return {channel(0), channel(8), channel(4)};
}

}  // namespace

ImageService::ImageService(std::optional<std::string> token) : token_(std::move(token)) {}

ImageReply ImageService::generate(const std::string& body, const std::string& authorization) const {
    const std::string bearer = "Bearer ";
    // A header shorter than the prefix, or none at all, fails the comparison too; the prefix alone
    // counts as no token.
    if (authorization.compare(0, bearer.size(), bearer) != 0 || authorization.size() == bearer.size()) {
        return error_reply(401, "unauthorized", "A bearer token is required");
    }
    if (token_ && !same_secret(authorization.substr(bearer.size()), *token_)) {
        return error_reply(401, "unauthorized", "The bearer token is not valid");
    }
    if (body.size() > MAX_BODY_BYTES) return error_reply(413, "too_large", "The request is too large");
    const nlohmann::json req = nlohmann::json::parse(body, nullptr, false);
    if (req.is_discarded() || !req.is_object()) return error_reply(400, "invalid_request", "The body is not a JSON object");
    // An absent key and a value that is not a string look the same to the callers: an error for
    // model and prompt, the default for size and response_format.
    auto text = [&req](const char* key) -> std::optional<std::string> {
        auto it = req.find(key);
        if (it == req.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const std::optional<std::string> model = text("model"), prompt = text("prompt");
    if (!model || model->empty()) return error_reply(400, "invalid_request", "\"model\" must be text");
    if (!prompt || prompt->empty() || prompt->size() > MAX_PROMPT_CHARS) {
        return error_reply(400, "invalid_request", "\"prompt\" must be text of 1 to 32000 characters");
    }
    // n may be left out, but if present it must be the integer 1; 1.0 and null are refused.
    if (auto n = req.find("n"); n != req.end() && !(n->is_number_integer() && n->get<long long>() == 1)) {
        return error_reply(400, "invalid_request", "Only n = 1 is served");
    }
    const std::string size = text("size").value_or("256x256");
    int side = 0;
    if (size == "256x256") side = 256;
    if (size == "512x512") side = 512;
    if (size == "1024x1024") side = 1024;
    if (!side) return error_reply(400, "invalid_request", "\"size\" must be 256x256, 512x512 or 1024x1024");
    if (text("response_format").value_or("b64_json") != "b64_json") {
        return error_reply(400, "invalid_request", "Only \"response_format\": \"b64_json\" is served");
    }
    // The newline keeps "a" with "bc" apart from "ab" with "c", which would otherwise share a
    // seed.
    const std::string png = painted_png(*model + "\n" + *prompt, side);
    if (png.empty()) return error_reply(500, "server_error", "The image could not be made");
    return ImageReply{200, {{"created", static_cast<long long>(std::time(nullptr))}, {"data", {{{"b64_json", base64_text(png)}}}}}};
}

void install_image_routes(httplib::Server& routes, const ImageService& service, bool log_requests) {
    routes.Post("/inference/images/generations",
                [&service, log_requests](const httplib::Request& req, httplib::Response& res) {
                    const auto started = std::chrono::steady_clock::now();
                    const ImageReply reply = service.generate(req.body, req.get_header_value("Authorization"));
                    res.status = reply.status;
                    res.set_content(reply.body.dump(), "application/json");
                    if (!log_requests) return;
                    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count();
                    std::fprintf(stderr, "[images] generate %d %lld ms\n", reply.status, ms);
                });
}

// Equal seed text gives equal pixels within one run; std::hash promises no more, so do not store
// expected images. A side outside 1 to 4096 gives an empty string.
std::string painted_png(const std::string& seed_text, int side) {
    if (side < 1 || side > 4096) return {};
    const size_t seed = std::hash<std::string>{}(seed_text);
    const double hue = static_cast<double>(seed % 360);
    const Rgb main = hue_color(hue, 0.55), dark = hue_color(hue, 0.25), glow = hue_color(std::fmod(hue + 40, 360), 0.8);
    // Zeroed pixels have alpha 0, so whatever the loop skips outside the orb stays transparent.
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 4, 0);
    // For side 256 the centre is 128, the radius 107.52 and the outline 6.4 pixels wide; the floor
    // of 2 keeps the rim visible on small images.
    const double c = side / 2.0, r = side * 0.42, outline = std::max(2.0, side / 40.0);
    const double hx = c - r * 0.35, hy = c - r * 0.35;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::hypot(px - c, py - c);
            if (d > r) continue;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            Rgb col = d > r - outline ? dark : main;
            if (d <= r - outline) {
                // A soft highlight towards the top left.
                const double t = std::max(0.0, 1.0 - std::hypot(px - hx, py - hy) / (r * 0.8));
                // t falls from 1 at the highlight's centre to 0 at 0.8 r from it, so each channel
                // stays between main and glow and fits a byte once rounded.
                col = {col.r + (glow.r - col.r) * t, col.g + (glow.g - col.g) * t, col.b + (glow.b - col.b) * t};
            }
            p[0] = static_cast<unsigned char>(std::lround(col.r));
            p[1] = static_cast<unsigned char>(std::lround(col.g));
            p[2] = static_cast<unsigned char>(std::lround(col.b));
            p[3] = 255;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second one writes the file.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a terminating NUL
// it does not count: 4 bytes need 4 * 2 + 1 = 9, and the result is cut to 8.
std::string base64_text(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}
