#pragma once

#include "engine/core/Math.h"

// The app's visual language: a calm dark theme and a light one, each with one accent colour,
// type sized for a phone held at arm's length, touch targets of at least 80 units and spacing in
// steps of 8 units.
namespace theme {

// Colours. The accent marks the one thing to do next (send, confirm) and the user's own
// words; everything else stays in the neutral greys. Every pair drawn with text meets WCAG AA
// (4.5:1, 3:1 for large text and for controls against what is around them); kTextPairs lists
// them and a test measures each.
struct Palette {
  engine::Color background;
  engine::Color surface;
  engine::Color surfaceRaised;
  engine::Color accent;      // accent text, outlines and icons on the surfaces
  engine::Color accentFill;  // buttons filled with the accent, with kOnAccent on them
  engine::Color onAccent;
  engine::Color icon;
  engine::Color text;
  engine::Color textMuted;
  engine::Color userBubble;
  engine::Color assistantBubble;
  engine::Color link;
  engine::Color failure;
  engine::Color failureInk;
  engine::Color codePanel;
  engine::Color scrim;
  engine::Color star;
  engine::Color halo;
  engine::Color focusRing;     // around what the keyboard reached
  engine::Color outside;       // the window beyond the canvas
  engine::Color scrollHandle;  // scroll bar handles (a slider is drawn in the accent)
};

// Two roles that share a colour in one palette share it in the other too, and no role is pure
// white except kOnAccent in both (white is every picture's untinted colour): so a scene drawn
// in one palette is restyled into the other colour by colour (see Restyle.h).
inline constexpr Palette kDark{
    .background = engine::Color::Rgb(0x111418),
    .surface = engine::Color::Rgb(0x1B2027),
    .surfaceRaised = engine::Color::Rgb(0x252C35),
    .accent = engine::Color::Rgb(0x3FB68B),
    .accentFill = engine::Color::Rgb(0x23845F),
    .onAccent = engine::Color::Rgb(0xFFFFFF),
    .icon = engine::Color::Rgb(0xE8ECEF),
    .text = engine::Color::Rgb(0xE8ECEF),
    .textMuted = engine::Color::Rgb(0x8A96A3),
    .userBubble = engine::Color::Rgb(0x2F6F5A),
    .assistantBubble = engine::Color::Rgb(0x252C35),
    .link = engine::Color::Rgb(0x5AA9FF),
    .failure = engine::Color::Rgb(0x3A2327),
    .failureInk = engine::Color::Rgb(0xF2B8B5),
    .codePanel = engine::Color::Rgb(0x0B0E11, 0.85f),
    .scrim = engine::Color::Rgb(0x050709, 0.72f),
    .star = engine::Color::Rgb(0x9FD9C4, 0.5f),
    .halo = engine::Color::Rgb(0x3FB68B, 0.18f),
    .focusRing = engine::Color::Rgb(0x8CD9FF, 0.95f),
    .outside = engine::Color::Rgb(0x07090B),
    .scrollHandle = engine::Color::Rgb(0xFFFFFE, 0.38f),
};

inline constexpr Palette kLight{
    .background = engine::Color::Rgb(0xF3F5F7),
    .surface = engine::Color::Rgb(0xFBFCFD),
    .surfaceRaised = engine::Color::Rgb(0xE6EAEE),
    .accent = engine::Color::Rgb(0x136B4C),
    .accentFill = engine::Color::Rgb(0x167353),
    .onAccent = engine::Color::Rgb(0xFFFFFF),
    .icon = engine::Color::Rgb(0x1A1F24),
    .text = engine::Color::Rgb(0x1A1F24),
    .textMuted = engine::Color::Rgb(0x525D69),
    .userBubble = engine::Color::Rgb(0xCFEBDF),
    .assistantBubble = engine::Color::Rgb(0xE6EAEE),
    .link = engine::Color::Rgb(0x1457B8),
    .failure = engine::Color::Rgb(0xFBE3E1),
    .failureInk = engine::Color::Rgb(0x8A1C17),
    .codePanel = engine::Color::Rgb(0xF7F8F9, 0.85f),
    .scrim = engine::Color::Rgb(0x1C232B, 0.45f),
    .star = engine::Color::Rgb(0x2E8F6C, 0.5f),
    .halo = engine::Color::Rgb(0x136B4C, 0.18f),
    .focusRing = engine::Color::Rgb(0x0B57D0, 0.95f),
    .outside = engine::Color::Rgb(0xD9DEE3),
    .scrollHandle = engine::Color::Rgb(0x1A1F25, 0.38f),
};

// The palette the screen is drawn in now; the colour names below read it, so that what is
// built after a change of theme is built in the new one.
inline Palette gPalette = kDark;

inline const engine::Color& kBackground = gPalette.background;
inline const engine::Color& kSurface = gPalette.surface;
inline const engine::Color& kSurfaceRaised = gPalette.surfaceRaised;
inline const engine::Color& kAccent = gPalette.accent;
inline const engine::Color& kAccentFill = gPalette.accentFill;
inline const engine::Color& kOnAccent = gPalette.onAccent;
inline const engine::Color& kIcon = gPalette.icon;
inline const engine::Color& kText = gPalette.text;
inline const engine::Color& kTextMuted = gPalette.textMuted;
inline const engine::Color& kUserBubble = gPalette.userBubble;
inline const engine::Color& kAssistantBubble = gPalette.assistantBubble;
inline const engine::Color& kLink = gPalette.link;
inline const engine::Color& kFailure = gPalette.failure;
inline const engine::Color& kFailureInk = gPalette.failureInk;
inline const engine::Color& kCodePanel = gPalette.codePanel;
inline const engine::Color& kScrim = gPalette.scrim;
inline const engine::Color& kStar = gPalette.star;
inline const engine::Color& kHalo = gPalette.halo;

// Text over the camera's picture, on its dark pill, in either theme (a colour of no role, so a
// change of theme leaves it).
inline constexpr engine::Color kOnCamera = engine::Color::Rgb(0xF1F3F5);

// The pairs the screens draw text (or a control) with: ink over ground. `large` marks text of
// kTitleSize and up and controls, which need 3:1; everything else needs 4.5:1.
struct TextPair {
  const char* name;
  engine::Color Palette::*ink;
  engine::Color Palette::*ground;
  bool large = false;
};
inline constexpr TextPair kTextPairs[] = {
    {"text on background", &Palette::text, &Palette::background},
    {"text on surface", &Palette::text, &Palette::surface},
    {"text on raised surface", &Palette::text, &Palette::surfaceRaised},
    {"text in the user's bubble", &Palette::text, &Palette::userBubble},
    {"text in the assistant's bubble", &Palette::text, &Palette::assistantBubble},
    {"muted text on background", &Palette::textMuted, &Palette::background},
    {"muted text on surface", &Palette::textMuted, &Palette::surface},
    {"muted text on raised surface", &Palette::textMuted, &Palette::surfaceRaised},
    {"accent text on background", &Palette::accent, &Palette::background},
    {"accent text on surface", &Palette::accent, &Palette::surface},
    {"accent text on raised surface", &Palette::accent, &Palette::surfaceRaised},
    {"caption on an accent button", &Palette::onAccent, &Palette::accentFill},
    {"link on surface", &Palette::link, &Palette::surface},
    {"link on raised surface", &Palette::link, &Palette::surfaceRaised},
    {"failure text", &Palette::failureInk, &Palette::failure},
    {"icon on surface", &Palette::icon, &Palette::surface, true},
    {"icon on raised surface", &Palette::icon, &Palette::surfaceRaised, true},
    {"accent button on background", &Palette::accentFill, &Palette::background, true},
    {"accent button on surface", &Palette::accentFill, &Palette::surface, true},
    {"accent button on raised surface", &Palette::accentFill, &Palette::surfaceRaised, true},
    // A slider's knob (and its track up to the knob) is drawn in the accent, over the empty
    // track (the surface) in a raised row.
    {"slider knob on its track", &Palette::accent, &Palette::surface, true},
    {"slider knob on raised surface", &Palette::accent, &Palette::surfaceRaised, true},
    {"focus ring on background", &Palette::focusRing, &Palette::background, true},
    {"focus ring on surface", &Palette::focusRing, &Palette::surface, true},
};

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
