#pragma once

#include "core/Json.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "data/DataTable.h"
#include "model/Section.h"
#include "model/SongFact.h"
#include "model/State.h"
#include "model/Transition.h"

#include "platform/Files.h"

#include <cstdint>
#include <functional>

class ClsRegion;

// A song, a row of Songs with everything that hangs from it: its facts, its sections, its
// states (with their regions and pages) and its transitions. Loaded from the database by
// ClsSongSet::Select, every part is linked for playing: states, sections and facts point back
// at the song, and every state carries its paths into the sections. Its audio files lie in the
// content folder at "audio/<directory>/<region filename>".
class ClsSong : public ClsDataObject<ClsSong>
{
public:
    int32_t cnlID = 0;
    ClsString productID;
    ClsString directory;
    ClsString title;
    ClsString subtitle;
    ClsString composer;
    int32_t version = 0;
    bool downloaded = false; // this device's content folder holds every audio file
    ClsString key;           // "G", "Bb", "F#m", ...
    ClsSongFactList facts;
    ClsSectionList sections;
    ClsStateSet states;
    ClsTransitionSet transitions;
    // The answer of GetFirstState, kept until the states are released.
    ClsPointer<ClsState> firstState;

    ClsSong() = default;
    ~ClsSong() override;
    // The states' paths point at each other: a copy would share them with the original.
    ClsSong(const ClsSong&) = delete;
    ClsSong& operator=(const ClsSong&) = delete;

    bool CanInsert() override { return true; }
    bool CanUpdate() override { return true; }
    // The row with every child, in one transaction. Refused, without SQL, for a song whose
    // parts point outside it.
    bool Insert() override;
    // The row only; the children are brought in line by UpdateFrom.
    bool Update() override;
    // The row only: refused by the database while anything still refers to the song.
    bool Delete() override;
    // Reads the row and the children and builds the states' paths. downloaded is not part of
    // the JSON form. A child list whose key is missing (or holds no list) was not sent: it is
    // marked so, and storing the song keeps the stored children of that list; an empty list is
    // empty. False, with the error text set, for a value that is not an object, for a list
    // element that is not one of the song's parts, and for parts that point outside the song
    // (a transition to another song's state or section, a region or page of another state, a
    // page of an arrangement, a child of another song): such a song is refused whole, and
    // Insert and UpdateFrom refuse it too.
    bool FromJson(const ClsJson& in) override;
    // Lists that were not received are left out.
    bool ToJson(ClsJson& out) const override;
    // Writes the other copy's row and brings the stored children in line with its children, in
    // one transaction; nothing is written when the two do not differ. The lists the other copy
    // did not carry keep what is stored; downloaded is never taken from it (a song's files are
    // marked downloaded with Update). False when the other copy was refused, or its parts point
    // outside the song (checked against the stored parts it did not carry).
    bool UpdateFrom(ClsSong& other) override;
    bool Differs(const ClsSong& other) const;

    // Where playing begins: the state with the smallest id, found once and kept.
    ClsPointer<ClsState> GetFirstState();
    // Whether every region's file is present under base (the content folder, ending in "/";
    // empty for paths relative to the working folder), as ClsTrackFile::IsPresent tells it.
    bool HasAudioFiles(const ClsString& base) const;
    // How one file is removed beneath a folder (RemoveFileBeneath; a test may put another).
    using FileRemover = std::function<bool(const ClsString& folder, const ClsString& relative)>;
    // Removes every region's file that exists inside the song's own folder, each through one
    // walk of its path that never follows a link (RemoveFileBeneath): a link met on the way (the
    // song's folder itself, a folder inside it, the file) is removed itself, and what it leads to
    // (another song's folder) stays. The only removal of a song's files; every caller goes
    // through it. A name that would lead out of the folder, and the preview, are left alone.
    // Every file is tried; false when one could not be removed, the first such named in failed.
    bool DeleteAudioFiles(const ClsString& base, ClsString* failed = nullptr,
                          const FileRemover& remove = RemoveFileBeneath) const;
    // The path of a region's file: base + "audio/" + directory + "/" + filename. False (and
    // logged) when the directory or the file name, which come from the web service, would lead
    // out of the song's folder.
    bool GetAudioFilePath(const ClsString& base, const ClsRegion& region, ClsString& path) const;
    // Empties every state's paths, forgets the first state and lets the states go.
    void ReleaseStates();

    static const ClsDataTable<ClsSong>& Table();

private:
    // Whether the parts of this copy stay inside the song: children name this song or none,
    // regions and pages their own state, and transitions the states and sections given (null:
    // not known yet, not checked). False with the error text set and logged.
    bool CheckParts(const ClsStateSet* knownStates, const ClsSectionList* knownSections);
    bool Refuse(const ClsString& text);
    ClsString FormatError(const char* what) const;

    // Set when the last FromJson refused what it read: the copy must not be stored.
    bool unreadable_ = false;
};

// Songs keyed by id. Select loads them with all their children and links them for playing.
class ClsSongSet : public ClsDataObjectSet<ClsSong>
{
public:
    // False when the songs' statement cannot run, or when a transition names a state that was
    // not loaded (a path into another song): what was loaded until then stays.
    bool Select(const ClsString& where) override;
};
