#pragma once
// File names as the catalog takes them: UTF-8, one path component each. What FAT long names
// and exFAT names store (UTF-16) is turned into it here.
#include <string>

// Appends `c` as UTF-8; a path separator or a control character becomes '_', so that a
// name never reaches into another folder.
void AppendNameChar(std::string& out, char32_t c);
// UTF-16 code units to UTF-8 through AppendNameChar: surrogate pairs joined, a surrogate
// without its pair U+FFFD.
std::string Utf16NameToUtf8(const std::u16string& name);
