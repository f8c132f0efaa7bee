#pragma once

#include "core/Pointer.h"
#include "core/String.h"
#include "model/ArrangementSimple.h"
#include "model/Song.h"
#include "online/DataManager.h"
#include "ui/controls/ButtonView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

#include <cstdint>
#include <functional>

class ClsSong;

// A downloaded song of the removal list, with its red "Remove" button at the right.
class ClsSongListEditRowView : public ClsTableTextRowView
{
public:
    ClsSongListEditRowView();
    ~ClsSongListEditRowView() override;

    template <class T>
    void SetRemoveButton(const ClsPointer<ClsArrangementSimple>& shown, bool (T::*function)(ClsPointer<ClsView>),
                         const ClsPointer<T>& owner)
    {
        arrangement = shown;
        PrepareButton();
        removeButton->SetCallback(function, owner);
    }
    bool OnResize(int32_t newWidth, int32_t newHeight) override;

    ClsPointer<ClsArrangementSimple> arrangement;
    // A view of its own (counted), so that the rebuild its click starts cannot free it.
    ClsPointer<ClsButtonView> removeButton;

private:
    void PrepareButton();
    void PlaceButton(int32_t w, int32_t h);
};

// "Edit Songs": the downloaded songs, each with a "Remove" button that deletes the song's audio
// files from the content folder and marks it not downloaded; the song stays in the account and
// can be downloaded again. Removal happens at once, without a question, but never under the
// player's feet: a song that plays or is lined up is refused.
class ClsSongListEditView : public ClsTableView, public ClsDataManagerTarget
{
public:
    ClsSongListEditView() = default;
    ~ClsSongListEditView() override;

    void Build();
    bool OnRemove(ClsPointer<ClsView> sender);
    void OnDataChanged() override;

    // Tests replace how one file is removed beneath the audio folder (nullptr: the song's own
    // walk, which never follows a link).
    static void SetRemoveFileForTests(ClsSong::FileRemover remove);
};
