// The player page of a song: the page template (built once with the engine in
// it, web/build_page.py --template) with the title, the module and the mode
// filled in, as build_page.py itself would write the page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace exe_music {

// Empty when the template lacks one of its places (@TITLE@, @MODULE@, @FT2@).
std::string fillPage(const std::string& pageTemplate, const std::string& title,
                     const std::vector<uint8_t>& module, bool ft2);

std::string base64(const std::vector<uint8_t>& bytes);
// As Python's html.escape: & < > " and '.
std::string escapeHtml(const std::string& text);

}  // namespace exe_music
