/*
 * Builds UTF-8 names one code point at a time: the UTF-16 loop joins surrogates, then hands each
 * result to the appender, which swaps unwanted characters before encoding.
 */
#include "fs/NameText.h"

void AppendNameChar(std::string& out, char32_t c)
{
    if (c < 0x20 || c == '/')
        c = '_';
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16NameToUtf8(const std::u16string& s)
{
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // The bound is tested before the next unit is read, so a high surrogate ending the name
        // falls to the replacement branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendNameChar(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendNameChar(out, kReplacement);
        } else {
            AppendNameChar(out, c);
        }
    }
    return out;
}
