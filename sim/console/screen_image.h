// The text console's screen as a picture: every character cell drawn with the system
// font (Unifont glyphs in 8 x 19 cells) in the cell's foreground and background colours.
// A wide character takes two cells and moves the rest of its row along, as the row's
// text line reads in a terminal. Written as a 16-colour palette PNG at the fastest
// compression (a screen costs about what its text file does).
#pragma once

#include <filesystem>
#include <string>

namespace sim {

class TextConsole;

// "" or the reason nothing was written (font missing, file not writable).
std::string WriteConsolePng(const TextConsole& console, const std::filesystem::path& path);

}  // namespace sim
