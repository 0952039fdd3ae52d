#include "platform/signature_check.h"

// The page never downloads or installs updates, so it carries no digest or
// signature code: every check reports that it could not be made.
std::optional<std::string> sha512_file_digest(const std::string&) { return std::nullopt; }

bool ed25519_signature_valid(const std::string&, const std::string&, const std::string&, bool* usable) {
    if (usable) *usable = false;
    return false;
}
