#pragma once

#include "core/LoopWorker.h"
#include "core/String.h"
#include "model/ArrangementSimple.h"

#include <cstdint>
#include <memory>
#include <vector>

// The songs' texts (lyrics, themes, description, CCLI number, genre) of a catalogue that was read
// without them, read on a thread of its own through its own read-only connection to the
// database file, so that the first search or grouping by them finds them ready instead of
// reading them itself. The thread fills songs of its own; only the application thread, once the
// thread has ended, moves their texts into the catalogue's songs.
//
// Application thread only (but for the work on the thread).
class ClsCatalogueTexts
{
public:
    ClsCatalogueTexts() = default;
    // Waits for a read under way and drops its texts.
    ~ClsCatalogueTexts();
    ClsCatalogueTexts(const ClsCatalogueTexts&) = delete;
    ClsCatalogueTexts& operator=(const ClsCatalogueTexts&) = delete;

    // Starts reading the texts of the songs of the set, as its last Select chose them, from the
    // database file at path; the thread's end comes to target on loop as the message type, with
    // the read's generation as its data. False when a read runs already, the set names no songs
    // or the thread cannot start.
    bool Start(ClsMessageLoop* loop, ClsMessageTarget* target, int32_t type, const ClsArrangementSimpleSet& set,
               const ClsString& path, int32_t busyTimeoutMs);
    bool IsRunning() const { return worker_.IsRunning(); }
    // In the target's handler of the message: true when it is the answer of the read under way,
    // which has then ended and given its texts to the set (as Take does); a late answer of a
    // read already waited for is ignored (false).
    bool Finish(int32_t generation, ClsArrangementSimpleSet& set);
    // Waits for the read under way and gives its texts to the set. False when none ran, it
    // failed, or it was forgotten: the caller then reads the texts itself.
    bool Wait(ClsArrangementSimpleSet& set);
    // The set the read under way was for has been read again or replaced: its texts are dropped
    // when it ends.
    void Forget() { forgotten_ = true; }
    // Waits for a read under way and drops its texts: no answer comes afterwards.
    void Stop();

private:
    // What the thread fills: the texts of the songs, in id order. Only texts: songs of its own
    // would take a whole library's memory twice over, and song objects come from a pool that
    // keeps what it once held.
    struct Read
    {
        std::vector<ClsSongTexts> songs;
        bool ok = false;
    };
    // Moves the texts of the read's songs into the set's songs of the same id, each song once.
    bool Take(ClsArrangementSimpleSet& set);

    ClsLoopWorker worker_;
    std::shared_ptr<Read> read_;
    int32_t generation_ = 0;
    bool forgotten_ = false;
};
