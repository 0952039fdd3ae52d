/*
 * Looks up one key in a received JSON value and hands it back only when it is of the kind asked
 * for. The readers share find_field(), which gives null for a non-object or a missing key alike,
 * so both end in the default. Results are copies and outlive the message.
 */
#include "net/message_fields.h"

#include "platform/screen_text.h"

#include <cmath>
#include <limits>

using nlohmann::json;

namespace {

// The pointer leads into msg, so it is good only while msg lives unchanged.
const json* find_field(const json& msg, std::string_view key) {
    if (!msg.is_object()) return nullptr;
    auto it = msg.find(key);
    return it == msg.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> message_type(const json& msg) {
    const json* t = find_field(msg, "type");
    if (!t || !t->is_string()) return std::nullopt;
    return t->get<std::string>();
}

std::string field_text(const json& msg, std::string_view key, std::string_view fallback) {
    const json* v = find_field(msg, key);
    return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

std::string field_name(const json& msg, std::string_view key, std::string_view fallback) {
    const json* v = find_field(msg, key);
    // The kind check must come first: get_ref throws on a value that is not text.
    if (!v || !v->is_string() || !screen_text::is_valid_name(v->get_ref<const std::string&>())) return std::string(fallback);
    return v->get<std::string>();
}

double field_number(const json& msg, std::string_view key, double fallback) {
    const json* v = find_field(msg, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

long long field_int(const json& msg, std::string_view key, long long fallback) {
    const json* v = find_field(msg, key);
    if (!v) return fallback;
    if (v->is_number_integer()) {
        // Above 9223372036854775807 the conversion to signed would change the value.
        if (v->is_number_unsigned() && v->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return fallback;
        return v->get<long long>();
    }
    if (v->is_number_float()) {
        // 3.0 is a whole number written with a fraction.
        double d = v->get<double>();
        // The bound lies below 2^63 (about 9.22e18), which keeps the cast in range; 3.5 falls
        // back.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
    }
    return fallback;
}

bool field_flag(const json& msg, std::string_view key, bool fallback) {
    const json* v = find_field(msg, key);
    // The numbers 0 and 1 are not booleans here and give the fallback.
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

json field_map(const json& msg, std::string_view key) {
    const json* v = find_field(msg, key);
    return v && v->is_object() ? *v : json::object();
}
