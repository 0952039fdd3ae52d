// UTF-8 text to and from the UTF-16 of Windows' wide-character API (only the
// Windows build has it). Invalid input gives an empty result.
#pragma once

#include <string>

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
