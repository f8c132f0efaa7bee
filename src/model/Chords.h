#pragma once

#include "core/String.h"

#include <cstdint>

// Chords inside lyrics are written in square brackets where they fall ("[Am7]Amazing").
// Stored lyrics spell every note name inside the brackets as a token: '%' and one upper-case
// hexadecimal digit, the note's pitch class counted from A = 1 to G sharp = 12, so that chords
// can be shown in any key. Everything else (qualities, slashes, the words) stays as typed.
// All four functions only read their argument.

// Note names to tokens. A run of the characters A-G, 'b' and '#' becomes one token whose value
// comes from its first two characters ("Bb" -> %2, "G#" -> %C, "Cb" -> %3); the rest of a long
// run is dropped. Meant for bracket contents and keys, not for whole lyrics.
ClsString ChordsToTokens(const ClsString& text);

// Tokens to note names, moved by a number of semitones (any sign and size) and spelled with
// sharps or with flats.
ClsString TokensToChords(const ClsString& text, int32_t semitones, bool sharps);

// Whether chords in this key are written with sharps ("G", "E", "F#", "Em") or flats ("F",
// "Bb", "Dm").
bool KeyUsesSharps(const ClsString& key);

// The text without its bracketed chords; everything outside the brackets stays, spaces
// included. A '[' that is never closed is kept with the rest of the text.
ClsString RemoveChords(const ClsString& text);
