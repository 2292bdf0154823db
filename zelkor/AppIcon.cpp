#include "zelkor/AppIcon.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
    float r, g, b;
};

const Colour kTileTop{0x2e, 0x63, 0x94};
const Colour kTileBottom{0x17, 0x36, 0x5a};
const Colour kGear{0xf2, 0xa9, 0x1c};
const Colour kFrame{0xe8, 0xec, 0xf0};
const Colour kScreen{0x7c, 0xc4, 0xf0};
const Colour kArrow{0xff, 0xff, 0xff};

bool InRect(float x, float y, float left, float top, float right, float bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

bool InRoundedRect(float x, float y, float left, float top, float right, float bottom, float radius) {
    if (!InRect(x, y, left, top, right, bottom))
        return false;
    const float dx = x - std::clamp(x, left + radius, right - radius);
    const float dy = y - std::clamp(y, top + radius, bottom - radius);
    return dx * dx + dy * dy <= radius * radius;
}

// An arrow head: its tip at (tipX, y), its base (2 * half high) at baseX, pointing either way.
bool InHead(float x, float y, float tipX, float baseX, float centreY, float half) {
    const float along = (x - baseX) / (tipX - baseX);  // 0 at the base, 1 at the tip
    return along >= 0 && along <= 1 && std::fabs(y - centreY) <= half * (1 - along);
}

// Eight teeth around a ring with a hole.
bool InGear(float x, float y) {
    const float cx = 37, cy = 48;
    const float distance = std::hypot(x - cx, y - cy);
    const float turns = std::atan2(y - cy, x - cx) / (2 * static_cast<float>(M_PI));
    const float phase = turns * 8 - std::floor(turns * 8);
    const float rim = phase < 0.5f ? 25.0f : 19.0f;
    return distance <= rim && distance >= 7.5f;
}

// The colour at one point, drawn back to front; false outside the tile.
bool Sample(float x, float y, Colour& colour) {
    if (!InRoundedRect(x, y, 0, 0, kAppIconWidth, kAppIconHeight, 16))
        return false;
    const float t = y / kAppIconHeight;
    colour = {kTileTop.r + (kTileBottom.r - kTileTop.r) * t, kTileTop.g + (kTileBottom.g - kTileTop.g) * t,
              kTileTop.b + (kTileBottom.b - kTileTop.b) * t};
    if (InGear(x, y))
        colour = kGear;
    // The screen: frame, picture, stand and foot.
    if (InRoundedRect(x, y, 96, 26, 136, 58, 4) || InRect(x, y, 112, 58, 120, 65) ||
        InRoundedRect(x, y, 103, 65, 129, 70, 2))
        colour = kFrame;
    if (InRect(x, y, 100, 30, 132, 54))
        colour = kScreen;
    // To the clients above, to the controllers below.
    if (InRect(x, y, 66, 40.5f, 84, 43.5f) || InHead(x, y, 91, 83, 42, 6) || InRect(x, y, 74, 52.5f, 92, 55.5f) ||
        InHead(x, y, 67, 75, 54, 6))
        colour = kArrow;
    return true;
}

}  // namespace

std::vector<unsigned char> AppIconPixels() {
    // Four by four samples per pixel smooth the edges.
    constexpr int kSamples = 4;
    std::vector<unsigned char> pixels;
    pixels.reserve(static_cast<size_t>(kAppIconWidth) * kAppIconHeight * 4);
    for (int py = 0; py < kAppIconHeight; ++py) {
        for (int px = 0; px < kAppIconWidth; ++px) {
            float r = 0, g = 0, b = 0;
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    Colour colour{};
                    if (!Sample(px + (sx + 0.5f) / kSamples, py + (sy + 0.5f) / kSamples, colour))
                        continue;
                    r += colour.r;
                    g += colour.g;
                    b += colour.b;
                    ++inside;
                }
            }
            // Colours averaged over the covered samples; the coverage is the alpha.
            const float n = inside > 0 ? static_cast<float>(inside) : 1.0f;
            pixels.push_back(static_cast<unsigned char>(std::lround(r / n)));
            pixels.push_back(static_cast<unsigned char>(std::lround(g / n)));
            pixels.push_back(static_cast<unsigned char>(std::lround(b / n)));
            pixels.push_back(static_cast<unsigned char>(std::lround(255.0f * inside / (kSamples * kSamples))));
        }
    }
    return pixels;
}
