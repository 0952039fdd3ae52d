// Fonts on Windows, where there is no fontconfig: the family's files in the
// system fonts folder, else the Liberation Sans files shipped beside the
// program (build-windows.sh puts them there, and DejaVu Sans for the symbols).
#include "platform/font_files.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/process_env.h"
#include "platform/system_shell.h"

namespace fs = std::filesystem;

namespace {

struct FaceFiles {
    const char* regular;
    const char* bold;
    const char* italic;
    const char* bold_italic;
};

// The file names Windows itself uses for its common families.
const std::map<std::string, FaceFiles>& known_families() {
    static const std::map<std::string, FaceFiles> families{
        {"arial", {"arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf"}},
        {"liberationsans",
         {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
          "LiberationSans-BoldItalic.ttf"}},
    };
    return families;
}

std::string key_of(const std::string& family) {
    std::string key;
    for (char c : family) {
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The best file of one family in `folder`: the exact style first, then the
// regular face (the caller synthesises what it lacks).
std::string pick(const fs::path& folder, const FaceFiles& f, bool bold, bool italic, bool* got_bold,
                 bool* got_italic) {
    const char* exact = bold ? (italic ? f.bold_italic : f.bold) : (italic ? f.italic : f.regular);
    if (is_file(folder / exact)) {
        if (got_bold) *got_bold = bold;
        if (got_italic) *got_italic = italic;
        return (folder / exact).string();
    }
    if (is_file(folder / f.regular)) {
        if (got_bold) *got_bold = false;
        if (got_italic) *got_italic = false;
        return (folder / f.regular).string();
    }
    return "";
}

}  // namespace

std::string find_font_file(const std::string& family, bool bold, bool italic, bool* got_bold, bool* got_italic) {
    std::string windir = process_env::get("WINDIR");
    if (windir.empty()) windir = process_env::get("SystemRoot");
    if (windir.empty()) windir = "C:\\Windows";
    const fs::path system_fonts = fs::path(windir) / "Fonts";
    const std::string program_dir = system_shell::executable_folder();

    const auto& families = known_families();
    const std::string key = key_of(family);
    std::vector<fs::path> folders{system_fonts};
    if (!program_dir.empty()) folders.push_back(fs::path(program_dir));
    if (auto it = families.find(key); it != families.end()) {
        for (const fs::path& folder : folders) {
            std::string file = pick(folder, it->second, bold, italic, got_bold, got_italic);
            if (!file.empty()) return file;
        }
    } else if (!key.empty()) {
        // Another family: its regular file by the usual naming, if any.
        for (const fs::path& folder : folders) {
            const fs::path p = folder / (key + ".ttf");
            if (is_file(p)) {
                if (got_bold) *got_bold = false;
                if (got_italic) *got_italic = false;
                return p.string();
            }
        }
    }
    // The stand-in shipped with the game, then one installed on the system.
    const FaceFiles& fallback = families.at("liberationsans");
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string file = pick(*it, fallback, bold, italic, got_bold, got_italic);
        if (!file.empty()) return file;
    }
    return "";
}

std::string find_fallback_font_file(bool bold, bool* got_bold) {
    const std::string program_dir = system_shell::executable_folder();
    if (program_dir.empty()) return "";
    const fs::path folder(program_dir);
    if (bold && is_file(folder / "DejaVuSans-Bold.ttf")) {
        if (got_bold) *got_bold = true;
        return (folder / "DejaVuSans-Bold.ttf").string();
    }
    if (is_file(folder / "DejaVuSans.ttf")) {
        if (got_bold) *got_bold = false;
        return (folder / "DejaVuSans.ttf").string();
    }
    return "";
}
