// Checks a region of a screenshot for drawn content.
//   tulvor_png_check FILE X Y WIDTH HEIGHT MIN_SHARE
// The region is in canvas units (y up, a canvas 1334 units tall, as the console's "rect" prints
// it); the screenshot is the canvas at any scale. Prints the share of inked pixels and exits 0 when
// it is at least MIN_SHARE, 1 when it is less, 2 when the file cannot be read.
#include <cmath>
#include <iostream>
#include <string>

#include "engine/window/PngImage.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: tulvor_png_check FILE X Y WIDTH HEIGHT MIN_SHARE\n";
    return 2;
  }
  engine::window::PngImage image;
  std::string error;
  if (!engine::window::PngImage::Load(argv[1], &image, &error)) {
    std::cerr << "cannot read " << argv[1] << ": " << error << "\n";
    return 2;
  }
  const float x = std::stof(argv[2]), y = std::stof(argv[3]);
  const float w = std::stof(argv[4]), h = std::stof(argv[5]);
  const double minShare = std::stod(argv[6]);
  // The canvas is always 1334 units tall; a wide window widens it.
  const float scale = static_cast<float>(image.height) / 1334.f;
  const int px = static_cast<int>(std::lround(x * scale));
  const int py = static_cast<int>(std::lround((1334.f - (y + h)) * scale));
  const double share = image.InkShare(px, py, static_cast<int>(std::lround(w * scale)),
                                      static_cast<int>(std::lround(h * scale)));
  std::cout << share << std::endl;
  return share >= minShare ? 0 : 1;
}
