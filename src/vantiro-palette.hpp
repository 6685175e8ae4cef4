// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The docks' colours, defined once: the style sheet, the channel rows and the background all
// take theirs from here, so that what is painted by hand matches what the style sheet draws.

#include <QColor>

namespace vantiro::palette {

struct Colour {
	int red;
	int green;
	int blue;
	int alpha = 255;

	QColor toQColor() const { return QColor(red, green, blue, alpha); }
};

// The background: a glow near the top left fading to the dark edge.
constexpr Colour backgroundGlow{24, 88, 72};
constexpr Colour background{7, 28, 26}; // also the dialogs' plain background
constexpr Colour backgroundEdge{3, 11, 11};

struct Stop {
	double at;
	Colour colour;
};
constexpr Stop backgroundStops[] = {{0.0, backgroundGlow}, {0.36, background}, {1.0, backgroundEdge}};

// Texts.
constexpr Colour text{0xf5, 0xff, 0xfd};
constexpr Colour heading{0xf9, 0xff, 0xfe}; // headings, values and a selected channel's name
constexpr Colour mutedText{0xb3, 0xcc, 0xc7};
constexpr Colour accent{0x43, 0xf5, 0xce}; // the brand line, focus borders and rings

// Panels, and the channel rows drawn as panels.
constexpr Colour panelFill{20, 47, 44, 208};
constexpr Colour panelBorder{186, 255, 239, 54};
constexpr Colour channelNameOff{0x8f, 0xa8, 0xa3};
constexpr Colour channelDetailOn{0x9e, 0xbb, 0xb6};
constexpr Colour channelDetailOff{0x8c, 0xa6, 0xa1};

// Fields, lists and the combo boxes' popups.
constexpr Colour fieldFill{1, 14, 13, 205};
constexpr Colour fieldBorder{186, 255, 239, 48};
constexpr Colour popupFill{3, 17, 16};
constexpr Colour selection{0x21, 0x8d, 0x78};
constexpr Colour selectedText{0x01, 0x0e, 0x0d};

// Buttons, also the channel rows' remove control: a gradient from top left to bottom right.
constexpr Colour buttonTop{30, 128, 108};
constexpr Colour buttonBottom{19, 94, 80, 205};
constexpr Colour buttonBorder{120, 255, 226, 118};
constexpr Colour buttonText{0xff, 0xff, 0xff};
constexpr Colour buttonHoverFill{26, 118, 99};
constexpr Colour buttonHoverBorder{0x75, 0xff, 0xe1};
constexpr Colour buttonPressedFill{20, 105, 89, 230};
constexpr Colour buttonDisabledFill{31, 45, 43, 185};
constexpr Colour buttonDisabledText{0x8c, 0xa5, 0xa0};
constexpr Colour buttonDisabledBorder{183, 216, 210, 28};

// The channel rows' switches.
constexpr Colour switchOffFill{28, 45, 42, 210};
constexpr Colour switchOffBorder{190, 220, 214, 80};
constexpr Colour switchOnFill{0x35, 0xd9, 0xb7};
constexpr Colour switchOnBorder{0x75, 0xff, 0xe1};
// The knob sits left when off, right when on: the state shows without its colour.
constexpr Colour switchOffKnob{0xb3, 0xcc, 0xc7};
constexpr Colour switchOnKnob{0x03, 0x1d, 0x19};

// Scroll bars.
constexpr Colour scrollTrack{2, 13, 12, 120};
constexpr Colour scrollHandle{125, 196, 181, 105};

} // namespace vantiro::palette
