/*
 * Fills the page template's @TITLE@, @MODULE@ and @FT2@ places with the HTML-escaped title, the
 * module in base64 and "1" or "0" for the mode, in one scan from the left.
 */
#include "tools/exe-music/page.h"

namespace exe_music {

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Exactly the output length: 4 digits for each 3 bytes, with the last group padded.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
    }
    // One byte left gives two digits and "=="; two give three digits and "=".
    if (const size_t rest = bytes.size() - i) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string fillPage(const std::string& pageTemplate, const std::string& title,
                     const std::vector<uint8_t>& module, bool ft2) {
    // Each place must occur at least once; every occurrence found is replaced.
    const std::string places[] = {"@TITLE@", "@MODULE@", "@FT2@"};
    const std::string values[] = {escapeHtml(title), base64(module), ft2 ? "1" : "0"};
    for (const std::string& place : places)
        if (pageTemplate.find(place) == std::string::npos) return "";
    // One pass from the left: text filled in is never searched again.
    std::string page;
    // A size hint only; escaped titles can outgrow it.
    page.reserve(pageTemplate.size() + values[1].size() + 4 * values[0].size());
    size_t at = 0;
    while (at < pageTemplate.size()) {
        size_t next = std::string::npos, which = 0;
        // The earliest of the three places wins; two cannot start at the same offset as their
        // second characters differ.
        for (size_t k = 0; k < 3; ++k) {
            const size_t found = pageTemplate.find(places[k], at);
            if (found < next) next = found, which = k;
        }
        if (next == std::string::npos) {
            page.append(pageTemplate, at, std::string::npos);
            break;
        }
        page.append(pageTemplate, at, next - at);
        page += values[which];
        at = next + places[which].size();
    }
    return page;
}

}  // namespace exe_music
