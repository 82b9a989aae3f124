#pragma once  // bench/cp437_letters.h
#include <cstddef>

namespace morva {

// A letter of the corpus texts: its byte in ISO 8859-1, which is also its Unicode code point,
// and its byte in code page 437.
struct Cp437Letter {
  unsigned char latin1;
  unsigned char cp437;
};

// The national letters that the corpus texts are written with. 0x8D (i grave in code page 437)
// is left out: FidoNet software reads it as a soft carriage return.
constexpr Cp437Letter cp437_letters[] = {
    // Latin-1  437      letter
    {0xC7, 0x80},  // C cedilla
    {0xFC, 0x81},  // u diaeresis
    {0xE9, 0x82},  // e acute
    {0xE2, 0x83},  // a circumflex
    {0xE4, 0x84},  // a diaeresis
    {0xE0, 0x85},  // a grave
    {0xE5, 0x86},  // a ring
    {0xE7, 0x87},  // c cedilla
    {0xEA, 0x88},  // e circumflex
    {0xEB, 0x89},  // e diaeresis
    {0xE8, 0x8A},  // e grave
    {0xEF, 0x8B},  // i diaeresis
    {0xEE, 0x8C},  // i circumflex
    {0xC4, 0x8E},  // A diaeresis
    {0xC5, 0x8F},  // A ring
    {0xC9, 0x90},  // E acute
    {0xE6, 0x91},  // ae
    {0xC6, 0x92},  // AE
    {0xF4, 0x93},  // o circumflex
    {0xF6, 0x94},  // o diaeresis
    {0xF2, 0x95},  // o grave
    {0xFB, 0x96},  // u circumflex
    {0xF9, 0x97},  // u grave
    {0xD6, 0x99},  // O diaeresis
    {0xDC, 0x9A},  // U diaeresis
    {0xA3, 0x9C},  // pound sign
    {0xE1, 0xA0},  // a acute
    {0xED, 0xA1},  // i acute
    {0xF3, 0xA2},  // o acute
    {0xFA, 0xA3},  // u acute
    {0xF1, 0xA4},  // n tilde
    {0xD1, 0xA5},  // N tilde
    {0xDF, 0xE1},  // sharp s
    {0xB0, 0xF8},  // degree sign
};

constexpr bool letters_are_distinct() {
  constexpr std::size_t n = sizeof cp437_letters / sizeof cp437_letters[0];
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (cp437_letters[i].latin1 == cp437_letters[j].latin1 ||
          cp437_letters[i].cp437 == cp437_letters[j].cp437)
        return false;
  return true;
}

constexpr bool letters_are_national() {
  for (const Cp437Letter& l : cp437_letters)
    if (l.latin1 < 0xA0 || l.cp437 < 0x80 || l.cp437 == 0x8D) return false;
  return true;
}

static_assert(letters_are_distinct(), "a letter or a byte stands twice in cp437_letters");
static_assert(letters_are_national(), "an ASCII byte or 0x8D in cp437_letters");

}  // namespace morva
