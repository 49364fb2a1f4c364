// A directory of small images for the end-to-end tests: one valid and one invalid file of
// every type, built from the byte fixtures.
#pragma once

#include <string>

namespace qel {

// Writes into dir: SUNSET.TGA, LOGO.GIF (89a, with a comment), CHART.BMP, SCAN01.PCX,
// HOLIDAY.JPG (with a comment), INTRO.FLI, SPIN.FLC, PAGE.TIF (with a software text), and
// per type one file that is not valid: SHORT.TGA, NOTGIF.GIF, BAD.BMP, BAD.PCX, EXIF.JPG,
// WRONG.FLI, WRONG.FLC, MOTOROLA.TIF.
void WriteSampleImages(const std::string& dir);

// The comment of LOGO.GIF.
extern const char SampleGifComment[];

}  // namespace qel
