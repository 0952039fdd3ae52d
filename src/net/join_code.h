// Join codes: an IPv4 address written in base 36 so players can type a short
// code instead of the address.
#pragma once

#include <string>
#include <string_view>

// The join code of a dotted IPv4 address: base 36, upper case, at least six
// characters. "UNKNOWN" when the text has fewer than four dot-separated parts
// or a part is not a whole number.
std::string ip_to_code(std::string_view address);

// The dotted address of a join code (case and surrounding spaces ignored;
// values past 32 bits wrap). "" when the code holds a character outside 0-9, A-Z.
std::string code_to_ip(std::string_view code);
