/*
 * Builds messages as JSON maps tagged by "type". The tags must agree with the receiving side:
 * is_guest_opening() accepts "party_join" and "sprites", and is_party_message() goes by the
 * "party_" prefix.
 */
#include "net/party_messages.h"

using nlohmann::json;

json party_join_message(const std::string& name, const json& sprites) {
    return {{"type", "party_join"}, {"name", name}, {"sprites", sprites}};
}
json party_welcome_message(const std::string& name, const json& sprites, int mode) {
    return {{"type", "party_welcome"}, {"name", name}, {"sprites", sprites}, {"mode", mode}};
}
json party_mode_message(int mode) { return {{"type", "party_mode"}, {"mode", mode}}; }
json party_start_message(int mode) { return {{"type", "party_start"}, {"mode", mode}}; }
json sprites_message(const json& sprites, const std::string& name) {
    return {{"type", "sprites"}, {"sprites", sprites}, {"name", name}};
}
// The outer braces matter: a single pair would become an array of two strings.
json ready_message() { return {{"type", "ready"}}; }
json start_message(bool pvp) { return {{"type", "start"}, {"pvp", pvp}}; }
