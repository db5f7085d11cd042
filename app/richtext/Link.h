#pragma once

#include <string>

#include "engine/core/Event.h"
#include "engine/core/Math.h"

// One recognised link label and what a click on it does.
class Link {
 public:
  std::string label;
  engine::Event<> onClick;
};

// An axis-aligned box by its centre and half-extents (z is kept at 0 for flat labels).
struct Bounds {
  float centerX = 0, centerY = 0, centerZ = 0;
  float extentX = 0, extentY = 0, extentZ = 0;
  float MinX() const { return centerX - extentX; }
  float MinY() const { return centerY - extentY; }
  float MaxX() const { return centerX + extentX; }
  float MaxY() const { return centerY + extentY; }
};

// One character of a link as laid out.
struct CharInfo {
  CharInfo(float xMin, float yMin, float xMax, float yMax, int line, int linkIndex, int charIndex)
      : line(line), linkIndex(linkIndex), charIndex(charIndex) {
    bounds.centerX = (xMin + xMax) / 2;
    bounds.centerY = (yMin + yMax) / 2;
    bounds.extentX = (xMax - xMin) / 2;
    bounds.extentY = (yMax - yMin) / 2;
  }
  Bounds bounds;
  int line = 0;
  int linkIndex = 0;
  // The character's UTF-16 index in the label's drawn text, and how many units it takes.
  int charIndex = 0;
  int charUnits = 1;
};
