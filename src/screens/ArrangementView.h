#pragma once

#include <functional>

#include "core/Pointer.h"
#include "core/String.h"
#include "model/Arrangement.h"
#include "model/Change.h"
#include "screens/SectionListEditView.h"
#include "screens/SectionView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>

// The transpose slider's label: "Original [G]" at 0, else the shift and the key it moves the
// song to ("+2 [A]", "-1 [F#]"), spelled as the song's key is.
ClsString FormatTransposeLabel(const ClsString& songKey, int32_t shift);
// The capo slider's label: the fret and the key the chords are shown in ("2 [F]").
ClsString FormatCapoLabel(const ClsString& songKey, int32_t shift, int32_t capo);
// The tempo slider's label: "Original" at 0, else the percent ("+50%", "-10%").
ClsString FormatTempoLabel(int32_t percent);
// A slider's value as a whole step, halves rounded away from zero (1.5 is 2, -1.5 is -2).
int32_t RoundSliderValue(double value);

// The screen of one arrangement: play it, rename it, open its sections, change its key, capo,
// tempo and background, delete it, and look at the song sections a default arrangement leaves
// out. Opened from the arrangements tab in the normal mode, where every change is stored at once
// and logged through the opener's change record; or from the line-up's item header in the
// temporary mode, where only key, capo, tempo and background are offered, and changes go to the
// in-memory arrangement (and, when the player shows this very arrangement, to what plays) and
// are never stored.
//
// Application thread only. Rows carry their tag, by which the handlers dispatch.
class ClsArrangementView : public ClsTableView
{
public:
    enum Tag : int32_t
    {
        kPlayTag = 0,
        kNameTag = 1,
        kSectionTag = 2,
        kTransposeTag = 3,
        kCapoTag = 4,
        kTempoTag = 5,
        kBackgroundTag = 6,
        kUseDefaultTag = 7,
        kDeleteTag = 8,
        kUnusedTag = 9,
    };
    static constexpr int32_t kSliderWidth = 220;
    static constexpr int32_t kThumbnailWidth = 300;
    static constexpr int32_t kThumbnailHeight = 169;
    // The name field waits this long after the last keystroke before storing.
    static constexpr int32_t kNameDelayMs = 500;

    ClsArrangementView();
    ~ClsArrangementView() override;

    // Called once before the screen is pushed; the screen needs its own counted pointer first.
    // The change record is the opener's (empty in the temporary mode, which never logs).
    bool Setup(const ClsPointer<ClsArrangement>& edited, const ClsPointer<ClsChange>& record, bool temporaryMode);
    void Build();
    // A name typed just before the screen was closed is stored now rather than after the
    // field's delay; the opener calls it when the screen is popped.
    void CommitPendingEdits();

    bool OnRowSelected(int32_t section, int32_t row) override;
    bool OnRowChanged(int32_t section, int32_t row) override;
    bool OnChildPopped(ClsPointer<ClsView> child) override;

    bool OnEditSections(ClsPointer<ClsView> sender);
    bool OnBackgroundChosen(ClsPointer<ClsView> sender);
    bool OnDeleteConfirmed(ClsPointer<ClsView> sender);
    bool OnDeleteCancelled(ClsPointer<ClsView> sender);

    // The key the chords and labels are counted from: the song's key.
    ClsString SongKey() const;

    ClsPointer<ClsArrangement> arrangement;
    ClsPointer<ClsChange> change;
    bool temporary = false;
    ClsPointer<ClsSectionListEditView> sectionOrder;
    ClsPointer<ClsSectionView> sectionEditor;
    ClsPointer<ClsTableSliderRowView> capoRow;
    ClsPointer<ClsTableEditRowView> nameRow;

private:
    ClsPointer<ClsArrangementView> Self();
    // The user-created flag: a default arrangement has no owner.
    bool IsOwn() const { return arrangement->userOwned; }
    void Play();
    void OpenSection(const ClsPointer<ClsTableRowView>& row, bool unused);
    void OpenBackgroundChooser();
    void UseDefaultBackground();
    void AskDelete();
    void StoreName(const ClsString& name);
    // The temporary mode tells the player's displays; the normal mode stores and logs. False
    // when the store failed (a full disk): the operator has been told, and the caller puts the
    // value back to what is stored.
    bool StoreOrRefresh();
    // Stores the arrangement with write and logs it through the change record in the same
    // commit (not logged when a synchronisation deleted it meanwhile: its last state would go
    // back as an edit). False, logged, when nothing was stored.
    bool Store(const std::function<bool()>& write);
    void ChangeTranspose(ClsTableSliderRowView& row);
    void ChangeCapo(ClsTableSliderRowView& row);
    void ChangeTempo(ClsTableSliderRowView& row);
    // Whether the player shows this very arrangement now (the temporary mode's changes reach
    // the audio only then).
    bool IsShownByPlayer() const;
};
