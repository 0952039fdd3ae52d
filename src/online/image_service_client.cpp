/*
 * Sends one image generation request as JSON over HTTP and takes the first picture's base64 text
 * from the answer. Failures of the transport, the status or the answer's shape all come back as an
 * absent picture with an error text, so a caller tests the picture and reads the error only when
 * it is absent.
 */
#include "online/image_service_client.h"

#include <nlohmann/json.hpp>

#include "online/game_version.h"
#include "online/json_limits.h"
#include "platform/http_client.h"

// Refuses an empty key or address up front, so a caller learns that no request is possible before
// building one.
std::optional<ImageServiceClient> ImageServiceClient::create(std::string base_url, std::string api_key, long timeout_ms) {
    if (api_key.empty() || base_url.empty()) return std::nullopt;
    return ImageServiceClient(std::move(base_url), std::move(api_key), timeout_ms);
}

// Trailing slashes are cut once here because endpoint() joins the address and the path without
// checking.
ImageServiceClient::ImageServiceClient(std::string base_url, std::string api_key, long timeout_ms)
    : base_url_(std::move(base_url)), api_key_(std::move(api_key)), timeout_ms_(timeout_ms) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::string ImageServiceClient::endpoint() const { return base_url_ + GENERATIONS_PATH; }

ImageGenerationResult ImageServiceClient::generate(const ImageGenerationRequest& request) const {
    ImageGenerationResult out;
    nlohmann::ordered_json body = {
        {"model", request.model},
        {"prompt", request.prompt},
        {"n", request.n},
        {"size", request.size},
        {"response_format", request.response_format},
    };
    HttpRequest http;
    http.method = "POST";
    http.url = endpoint();
    http.headers = {"Content-Type: application/json", "Accept: application/json", "Authorization: Bearer " + api_key_};
    // dump() throws on text that is not valid UTF-8, so the model, prompt and other texts must be
    // valid UTF-8.
    http.body = body.dump();
    http.user_agent = "Inkclash/" + std::string(GAME_VERSION);
    http.timeout_ms = timeout_ms_;
    http.max_response_bytes = MAX_ANSWER_BYTES;
    // The answer's body is never passed on in an error: a service could echo the request headers.
    const HttpResponse answer = http_request(http);
    if (!answer.received) {
        out.error = answer.error;
        return out;
    }
    if (!answer.ok()) {
        out.error = "the service answered status " + std::to_string(answer.status);
        return out;
    }
    // The parser writes straight into out.error: a reason on failure, empty on success.
    out.b64_json = first_image_b64(answer.body, out.error);
    return out;
}

// For {"data":[{"b64_json":"QUJD"}]} the result is "QUJD"; later entries of the array are ignored.
std::optional<std::string> first_image_b64(const std::string& body, std::string& error) {
    // An image answer is a few levels deep; anything deeper is not one.
    if (!json_nesting_within(body, 16)) {
        error = "the answer is nested too deeply";
        return std::nullopt;
    }
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // catches.
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the answer is not a JSON object";
        return std::nullopt;
    }
    const auto data = doc.find("data");
    // The order matters: the element at index 0 may be read only once data is known to exist, to
    // be an array and not to be empty.
    if (data == doc.end() || !data->is_array() || data->empty() || !(*data)[0].is_object()) {
        error = "the answer holds no image";
        return std::nullopt;
    }
    const nlohmann::json& first = (*data)[0];
    const auto b64 = first.find("b64_json");
    // get_ref needs the string test before it, since it throws on another type. Empty text counts
    // as no picture.
    if (b64 == first.end() || !b64->is_string() || b64->get_ref<const std::string&>().empty()) {
        error = "the first image has no base64 text";
        return std::nullopt;
    }
    error.clear();
    return b64->get<std::string>();
}
