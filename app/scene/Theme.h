#pragma once

#include "engine/core/Math.h"

// The app's visual language: a calm dark theme with one accent colour, type sized for a phone
// held at arm's length, touch targets of at least 80 units and spacing in steps of 8 units.
namespace theme {

// Colours. The accent marks the one thing to do next (send, confirm) and the user's own
// words; everything else stays in the neutral greys.
inline constexpr engine::Color kBackground = engine::Color::Rgb(0x111418);
inline constexpr engine::Color kSurface = engine::Color::Rgb(0x1B2027);
inline constexpr engine::Color kSurfaceRaised = engine::Color::Rgb(0x252C35);
inline constexpr engine::Color kAccent = engine::Color::Rgb(0x3FB68B);
inline constexpr engine::Color kOnAccent = engine::Color::Rgb(0xFFFFFF);
inline constexpr engine::Color kIcon = engine::Color::Rgb(0xE8ECEF);
inline constexpr engine::Color kText = engine::Color::Rgb(0xE8ECEF);
inline constexpr engine::Color kTextMuted = engine::Color::Rgb(0x8A96A3);
inline constexpr engine::Color kUserBubble = engine::Color::Rgb(0x2F6F5A);
inline constexpr engine::Color kAssistantBubble = engine::Color::Rgb(0x252C35);
inline constexpr engine::Color kLink = engine::Color::Rgb(0x5AA9FF);
inline constexpr engine::Color kFailure = engine::Color::Rgb(0x3A2327);
inline constexpr engine::Color kFailureInk = engine::Color::Rgb(0xF2B8B5);
inline constexpr engine::Color kCodePanel = engine::Color::Rgb(0x0B0E11, 0.85f);
inline constexpr engine::Color kScrim = engine::Color::Rgb(0x050709, 0.72f);
inline constexpr engine::Color kStar = engine::Color::Rgb(0x9FD9C4, 0.5f);
inline constexpr engine::Color kHalo = engine::Color::Rgb(0x3FB68B, 0.18f);

// Type sizes, in canvas units.
inline constexpr float kDisplaySize = 48;
inline constexpr float kTitleSize = 34;
inline constexpr float kBodySize = 30;
inline constexpr float kBubbleSize = 28;
inline constexpr float kButtonSize = 28;
inline constexpr float kSmallSize = 24;

// Spacing: one step is 8 units.
inline constexpr float kStep = 8;
inline constexpr float kMargin = 3 * kStep;   // screen edges
inline constexpr float kGap = 2 * kStep;      // between neighbours
inline constexpr float kPadding = 4 * kStep;  // inside cards

// Sizes shared by the screens.
inline constexpr float kCanvasWidth = 750;
inline constexpr float kCanvasHeight = 1334;
inline constexpr float kContentWidth = kCanvasWidth - 2 * kMargin;
inline constexpr float kHeaderHeight = 128;
inline constexpr float kTouchTarget = 80;
inline constexpr float kRoundButton = 88;
inline constexpr float kFieldHeight = 96;
inline constexpr float kCardRadius = 32;
inline constexpr float kEntryRadius = 24;
inline constexpr float kIconSize = 44;

// The input row along the bottom edge, shared by the chat panel and the conversation view
// (the input area moves between them and keeps its place on screen).
inline constexpr float kBannerBottom = 2 * kStep;
inline constexpr float kInputRowBottom = 7 * kStep;
inline constexpr float kInputRowTop = kInputRowBottom + kFieldHeight;

// How long a panel takes to open or close, in seconds.
inline constexpr float kPanelTime = 0.3f;

}  // namespace theme
