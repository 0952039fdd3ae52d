/*
 * Font lookups ask fontconfig for the closest match and fall back on fixed Debian paths. Both
 * public functions go through one matching helper, which returns a path only if that file exists.
 * The bold and italic flags describe the file found rather than the style asked for, so they mean
 * something only when a path is returned.
 */
#include "platform/font_files.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>

namespace {

std::string fc_match(const std::string& family, bool bold, bool italic, bool* got_bold, bool* got_italic) {
    if (!FcInit()) return "";
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Applies the user's and system's rules, such as family aliases, then fills in the unset
    // properties; FcFontMatch expects both to have been done.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file = reinterpret_cast<const char*>(path);
        }
        // These defaults stay in place when the match lacks a weight or slant, so it then counts
        // as regular and upright.
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        // A semi-bold face is below FC_WEIGHT_BOLD and reports false, while black reports true.
        // Oblique counts as italic.
        if (got_bold) *got_bold = weight >= FC_WEIGHT_BOLD;
        if (got_italic) *got_italic = slant != FC_SLANT_ROMAN;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    if (!file.empty() && !std::filesystem::exists(file)) file.clear();
    return file;
}

}  // namespace

std::string find_font_file(const std::string& name, bool bold, bool italic, bool* got_bold, bool* got_italic) {
    std::string file = fc_match(name, bold, italic, got_bold, got_italic);
    // fontconfig normally answers an unknown family with its nearest font, so this second try runs
    // only when the first gave no existing file. It overwrites the flags the first try set.
    if (file.empty()) file = fc_match("Liberation Sans", bold, italic, got_bold, got_italic);
    if (file.empty()) {
        // Last resort when fontconfig itself is unusable: Debian's path of the fallback font.
        const char* suffix = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
        std::string p = std::string("/usr/share/fonts/truetype/liberation/LiberationSans-") + suffix + ".ttf";
        if (std::filesystem::exists(p)) {
            file = p;
            if (got_bold) *got_bold = bold;
            if (got_italic) *got_italic = italic;
        }
    }
    return file;
}

std::string find_fallback_font_file(bool bold, bool* got_bold) {
    // Debian's own path first (fonts-dejavu-core): fontconfig would hand back
    // some other family when DejaVu is missing, which may lack the symbols too.
    const std::string debian = std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans") + (bold ? "-Bold" : "") + ".ttf";
    std::error_code ec;
    if (std::filesystem::exists(debian, ec)) {
        if (got_bold) *got_bold = bold;
        return debian;
    }
    std::string file = fc_match("DejaVu Sans", bold, false, got_bold, nullptr);
    // Drops a substitute family, recognised by its path lacking this name; `got_bold` may already
    // have been set by then.
    if (file.find("DejaVuSans") == std::string::npos) return "";
    return file;
}
