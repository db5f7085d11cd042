#pragma once

#include "engine/core/Math.h"

// The app's visual language: a calm dark theme with one accent colour.
namespace theme {
inline constexpr engine::Color kBackground = engine::Color::Rgb(0x111418);
inline constexpr engine::Color kSurface = engine::Color::Rgb(0x1B2027);
inline constexpr engine::Color kSurfaceRaised = engine::Color::Rgb(0x252C35);
inline constexpr engine::Color kAccent = engine::Color::Rgb(0x3FB68B);
inline constexpr engine::Color kText = engine::Color::Rgb(0xE8ECEF);
inline constexpr engine::Color kTextMuted = engine::Color::Rgb(0x8A96A3);
inline constexpr engine::Color kUserBubble = engine::Color::Rgb(0x2F6F5A);
inline constexpr engine::Color kAssistantBubble = engine::Color::Rgb(0x252C35);
inline constexpr engine::Color kLink = engine::Color::Rgb(0x5AA9FF);
inline constexpr float kBodySize = 30;
inline constexpr float kSmallSize = 24;
inline constexpr float kTitleSize = 34;
inline constexpr float kMargin = 24;
}  // namespace theme
