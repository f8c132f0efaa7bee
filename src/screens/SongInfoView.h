#pragma once

#include "core/Pointer.h"
#include "model/Arrangement.h"
#include "ui/tables/TableView.h"

// What is known about a song, read only: its title and subtitle, writers and key, its
// descriptions, its themes, the lyrics of an arrangement of it as plain text and its other facts
// (publishing, CCLI, ...). The songs tab and the song chooser push it for the chosen song.
class ClsSongInfoView : public ClsTableView
{
public:
    ClsSongInfoView() = default;
    ~ClsSongInfoView() override;

    // Shows the arrangement's song: titles the screen "Song", builds the rows and initialises
    // the table; Init's answer. An empty arrangement gives an empty table.
    bool SetArrangement(ClsPointer<ClsArrangement> shown);
    void Build();

    ClsPointer<ClsArrangement> arrangement;
};
