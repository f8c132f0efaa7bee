#pragma once

#include "core/String.h"

#include <cstdint>

class ClsArrangementSection;
class ClsState;

// The lyric pages of one state within one arrangement entry, as one text the operator edits:
// pages follow one another separated by a blank line, and a page may begin with a line holding
// its time in seconds, "(12.3)". An arrangement without an owner (a song's default) shows and
// edits the state's own pages, each with its time. A user's own arrangement shows the song's
// pages without times until it keeps pages of its own for the state, and then those, each with
// its time but the first of all its kept pages.
//
// Stored lyrics hold their chords as tokens; the text shown spells them as note names (sharps),
// or, on the user's own arrangement while "showChordsInternal" is 0, leaves them out.

// The stored form of the state's pages for the entry.
ClsString WriteLyricPageText(const ClsState& state, const ClsArrangementSection& entry);
// The stored form as the operator sees it.
ClsString DisplayLyricPageText(const ClsString& text, const ClsArrangementSection& entry);
// What the entry's state shows: DisplayLyricPageText(WriteLyricPageText(...)).
ClsString ShownLyricPageText(const ClsState& state, const ClsArrangementSection& entry);

// Every bracketed chord spelled with note names (sharps), or turned into tokens; text outside
// brackets, and an opening bracket that is never closed with all after it, stay as they are.
ClsString LyricChordsToNames(const ClsString& text);
ClsString LyricChordsToTokens(const ClsString& text);

// A piece of edited text whose first line is a time as the form writes it, "(7.5)" (digits,
// maybe a point and digits, in brackets, nothing else on the line but white space), has that time and the
// rest of the piece as its text; a piece that is only a time line has an empty text. Any other
// first line, "(2x)" or "(verse 2)", is lyrics: the whole piece is text.
bool ParsePageTime(const ClsString& piece, ClsString& text, double& time);
// The text as the lyric editor gives it back when nothing was typed in it: bytes that are not
// UTF-8 come back as U+FFFD.
ClsString AsEditedText(const ClsString& text);
// Line feeds + 1; 0 for an empty text.
int32_t CountTextLines(const ClsString& text);

// Reads an edited text back into the pages of the state for the entry (the entry's own pages
// on a user's own arrangement, else the state's), in one transaction. Blank lines before the
// first page or after the last part nothing, and any number of them part two pages. Where the
// form writes its pages with time lines, a page begins only where a time line follows blank
// lines: blank lines before anything else stay inside the page as the operator typed them. On
// the user's own arrangement showing the song's untimed pages, blank lines alone part pages.
// Page by page the pages of the state get their text and time in order, pages left over are
// deleted, pages typed beyond them are added.
// A page that comes back exactly as it was shown (blank lines of its own included) keeps its
// stored lyrics and time, so that chords hidden from view, bytes the editor cannot show and
// times finer than the form's are not lost. On failure nothing is stored, the pages in memory
// are as they were, and failure says why.
bool ReadLyricPageText(const ClsString& edited, ClsState& state, ClsArrangementSection& entry, ClsString& failure);
