/*
 * Asks fontconfig for sans-serif fonts sorted for a language, then walks that list in rank order.
 * It takes the family of the first font whose character set holds every code point of a UTF-8
 * sample. The sample is decoded once, before the walk.
 */
#include "zelkor/FltkFont.h"

#include <fontconfig/fontconfig.h>

#include <vector>

namespace {

std::vector<FcChar32> CodePoints(const std::string& text) {
    std::vector<FcChar32> points;
    const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 point = 0;
        const int used = FcUtf8ToUcs4(bytes, &point, left);
        // A byte sequence that is not valid UTF-8 ends the decoding, so only the characters before
        // it are checked.
        if (used <= 0)
            break;
        points.push_back(point);
        bytes += used;
        left -= used;
    }
    return points;
}

bool Covers(FcPattern* font, const std::vector<FcChar32>& points) {
    FcCharSet* charset = nullptr;
    // A font with no character set counts as covering nothing, even for an empty sample.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
        return false;
    for (FcChar32 point : points) {
        if (!FcCharSetHasChar(charset, point))
            return false;
    }
    return true;
}

}  // namespace

std::string PickFontFamily(const char* lang, const std::string& sample) {
    // If fontconfig cannot start, the answer is empty, the same as when no font matches.
    if (!FcInit())
        return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    // The configuration's and the default substitutions fill in the properties the pattern lacks,
    // which FcFontSort expects before it sorts.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse keeps fonts that add no new coverage, so every candidate gets its own coverage
    // check.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    std::string family;
    const std::vector<FcChar32> points = CodePoints(sample);
    // The family.empty() test stops the loop at the first match; an empty sample matches the first
    // font that has a character set.
    for (int i = 0; fonts != nullptr && i < fonts->nfont && family.empty(); ++i) {
        FcChar8* name = nullptr;
        if (Covers(fonts->fonts[i], points) && FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
            family = reinterpret_cast<const char*>(name);
    }
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return family;
}
