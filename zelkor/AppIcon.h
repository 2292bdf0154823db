#pragma once
// The application icon (icon group 128: one 32-bit image of 146 by 96 pixels), drawn in code so
// that no binary picture is kept: on a rounded blue tile, a gear (the controllers) and a screen
// (the clients), joined by an arrow each way (the gateway).
#include <vector>

constexpr int kAppIconWidth = 146;
constexpr int kAppIconHeight = 96;

// kAppIconWidth * kAppIconHeight pixels, rows from the top, four bytes each: red, green, blue
// and alpha (transparent outside the tile's rounded corners).
std::vector<unsigned char> AppIconPixels();
