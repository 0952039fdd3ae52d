#include "platform/font_files.h"

#include <filesystem>

// The page carries Liberation Sans in its four styles under /fonts (packed by
// the build); every family name maps to it, as "arial" does on Linux.
std::string find_font_file(const std::string&, bool bold, bool italic, bool* got_bold, bool* got_italic) {
    const char* suffix = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
    std::string file = std::string("/fonts/LiberationSans-") + suffix + ".ttf";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return "";
    if (got_bold) *got_bold = bold;
    if (got_italic) *got_italic = italic;
    return file;
}

// DejaVu Sans, packed beside Liberation Sans, draws the symbols it lacks.
std::string find_fallback_font_file(bool bold, bool* got_bold) {
    std::string file = std::string("/fonts/DejaVuSans") + (bold ? "-Bold" : "") + ".ttf";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return "";
    if (got_bold) *got_bold = bold;
    return file;
}
