// The text console's screen as a picture: every character cell drawn with the system
// font (Unifont glyphs in 8 x 19 cells, wide characters over two cells) in the cell's
// foreground and background colours, written as PNG.
#pragma once

#include <filesystem>
#include <string>

namespace sim {

class TextConsole;

// "" or the reason nothing was written (font missing, file not writable).
std::string WriteConsolePng(const TextConsole& console, const std::filesystem::path& path);

}  // namespace sim
