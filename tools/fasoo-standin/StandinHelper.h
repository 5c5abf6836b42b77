// A small library of the stand-in's own that its helper variant imports, so
// that a test can see from which folder a packager library's dependencies
// are loaded.
#pragma once

inline constexpr int kStandinHelperAnswer = 0x4E1F;

extern "C" int StandinHelperAnswer();
