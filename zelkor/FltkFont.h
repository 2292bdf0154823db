#pragma once
// Picking the font the window draws its texts with.
#include <string>

// The family that fontconfig ranks first for text of language lang (for example "zh-cn") among
// those with a glyph for every character of sample (UTF-8); empty when no installed font has.
std::string PickFontFamily(const char* lang, const std::string& sample);
