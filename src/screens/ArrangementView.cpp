/*
 * Shows one arrangement as a table of rows and turns taps and edits on them into changes of the
 * in-memory arrangement. Setup fills the shared fields and calls Build, which tags the rows;
 * OnRowSelected and OnRowChanged then find the touched row and choose a handler by its tag.
 * Handlers change the arrangement first and then go through StoreOrRefresh or Store, which either
 * commits the change with its log record or, in the temporary mode, leaves the database alone.
 * Slider changes relabel their rows in place, while changes to the background or the sections
 * rebuild the table. Setup has to come first, because the handlers use the arrangement without
 * testing for an empty pointer.
 */
#include "screens/ArrangementView.h"

#include "core/Globals.h"
#include "core/Log.h"
#include "data/Recordset.h"
#include "data/Settings.h"
#include "model/Chords.h"
#include "online/DataManager.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "screens/BackgroundChoiceView.h"
#include "screens/SettingsRows.h"
#include "shell/InternalView.h"
#include "shell/LeftRightView.h"
#include "shell/PlayingListRowView.h"
#include "shell/PlayingView.h"
#include "shell/projection/BackgroundView.h"
#include "ui/controls/MessageView.h"
#include "ui/views/StackView.h"
#include "ui/views/ThemeColours.h"

namespace
{
const ClsAnimatedColour kPlayColour(50, 255, 50);
const ClsAnimatedColour kDeleteColour(255, 50, 50);

const char* const kTransposeNote =
    "It is highly recommended to keep the song in the original key as this is the best for congregational "
    "worship.\n\nHowever the key can be changed here if being used in all female or all male groups.";
const char* const kVocalsTwoSemitones = "\n\nPlease note that the vocals only play two semitones either side of the "
                                        "original key.";
const char* const kVocalsOriginalKey = "\n\nPlease note that the vocals only play when in the original key.";
const char* const kTemporaryNote = "Changes made here are temporary. To make permanent changes please use the main "
                                   "'Arrangements' screen.";

// The song key moved by the semitones, spelled as the key itself is (sharps or flats).
ClsString ShiftedKey(const ClsString& songKey, int32_t semitones)
{
    // Sharps or flats are decided from the unshifted key, so the spelling stays the same as the
    // slider moves: from G, a shift of -1 reads F#, not Gb.
    return TokensToChords(ChordsToTokens(songKey), semitones, KeyUsesSharps(songKey));
}

// The tag has to be one that OnRowSelected handles; a button with another tag falls to its default
// case and does nothing when tapped.
ClsPointer<ClsTableButtonRowView> ButtonRow(const char* text, const ClsAnimatedColour& colour, int32_t tag)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView());
    row->label.SetText(text);
    row->textColour = colour;
    row->tag = tag;
    return row;
}

// Gives the key, capo and tempo sliders one common width, so they line up whatever the length of
// their labels.
ClsPointer<ClsTableSliderRowView> SliderRow(const ClsString& label, double minimum, double maximum, int32_t value,
                                            int32_t tag)
{
    ClsPointer<ClsTableSliderRowView> row = MakeSliderRow(label, minimum, maximum, value, tag);
    row->SetSliderWidth(ClsArrangementView::kSliderWidth);
    return row;
}

// Puts three colour bytes into the upper 24 bits of one integer and leaves the lowest byte zero:
// {50, 255, 50} becomes 0x32FF3200. The bytes are widened to unsigned before shifting, since a
// value of 128 or more moved up by 24 would not fit a signed int.
int32_t Pack(const uint8_t colour[3])
{
    return static_cast<int32_t>((static_cast<uint32_t>(colour[0]) << 24) | (static_cast<uint32_t>(colour[1]) << 16) |
                                (static_cast<uint32_t>(colour[2]) << 8));
}

// The reverse of Pack, and it must keep the same byte order. Each narrowing cast keeps only the
// lowest byte of the shifted value: 0x32FF3200 moved down by 16 is 0x32FF, which leaves 0xFF, or
// 255, for the middle byte.
void Unpack(int32_t packed, uint8_t colour[3])
{
    const uint32_t bits = static_cast<uint32_t>(packed);
    colour[0] = static_cast<uint8_t>(bits >> 24);
    colour[1] = static_cast<uint8_t>(bits >> 16);
    colour[2] = static_cast<uint8_t>(bits >> 8);
}

// An empty name together with two zero colours means that the settings' default applies.
// UseDefaultBackground writes exactly this state, so the two must change together.
bool HasOwnBackground(const ClsArrangement& arrangement)
{
    return !arrangement.background.IsEmpty() || arrangement.colourFrom != 0 || arrangement.colourTo != 0;
}

// Any step that fails, from preparing the query to reading the count, gives false just as a
// missing row does. Finalize runs on both paths, because the result is kept in a variable instead
// of being returned early.
bool IsStored(int64_t id)
{
    ClsRecordset rs;
    int32_t count = 0;
    const bool ok = rs.Prepare("SELECT COUNT(*) FROM Arrangements WHERE id = ?") && rs.BindInt64(0, id, false) &&
                    rs.Next() && rs.GetInt(0, count);
    rs.Finalize();
    return ok && count > 0;
}
} // namespace

ClsString FormatTransposeLabel(const ClsString& songKey, int32_t shift)
{
    ClsString label;
    if (shift == 0)
        label.Format("Original [%s]", ShiftedKey(songKey, 0).CStr());
    else
        label.Format("%+d [%s]", static_cast<int>(shift), ShiftedKey(songKey, shift).CStr());
    return label;
}

// A capo raises what the guitar sounds, so the chords are written lower by the same number of
// semitones. In G with no shift, capo 2 gives 0 - 2 = -2 and reads "2 [F]"; with a shift of +2 the
// two cancel out and it reads "2 [G]".
ClsString FormatCapoLabel(const ClsString& songKey, int32_t shift, int32_t capo)
{
    ClsString label;
    label.Format("%d [%s]", static_cast<int>(capo), ShiftedKey(songKey, shift - capo).CStr());
    return label;
}

ClsString FormatTempoLabel(int32_t percent)
{
    if (percent == 0)
        return ClsString("Original");
    ClsString label;
    label.Format("%+d%%", static_cast<int>(percent));
    return label;
}

// The cast cuts towards zero, so half a step is added on the value's own side first: 1.4 becomes
// 1.9 and then 1, while -1.5 becomes -2.0 and then -2. Zero takes the second branch, and -0.5 is
// cut to 0.
int32_t RoundSliderValue(double value)
{
    return static_cast<int32_t>(value > 0 ? value + 0.5 : value - 0.5);
}

ClsArrangementView::ClsArrangementView() : sectionOrder(new ClsSectionListEditView)
{
    // This one view is kept for the life of the screen and set up again for each opening, so it
    // gets its counted pointer here, before anything can push it.
    sectionOrder->SetSelf(ClsPointer<ClsView>(sectionOrder));
}

// Callbacks that lead back here are cut before the rows and views are released, since something
// else may still hold those objects after this screen is gone.
ClsArrangementView::~ClsArrangementView()
{
    if (!nameRow.IsEmpty())
        nameRow->edit.callback.Clear();
    Clear();
    EndUpdate();
    nameRow.Release();
    capoRow.Release();
    // The commit function captured a bare pointer to this screen. An editor that outlives the
    // screen would otherwise call into freed memory on its next store.
    if (!sectionEditor.IsEmpty())
        sectionEditor->commit = nullptr;
    sectionEditor.Release();
    sectionOrder.Release();
    change.Release();
    arrangement.Release();
}

// Joins the base's counted pointer to this object under its own type, for the callbacks and stack
// calls that need one. Build tests the result for empty before it hands it to a button.
ClsPointer<ClsArrangementView> ClsArrangementView::Self()
{
    return ClsPointer<ClsArrangementView>(GetSelf(), this);
}

// The fields are set before Build, which reads the arrangement and the mode to decide which rows
// exist. Init comes last, and its result is the caller's answer.
bool ClsArrangementView::Setup(const ClsPointer<ClsArrangement>& edited, const ClsPointer<ClsChange>& record,
                               bool temporaryMode)
{
    ClsLogScope scope("ClsArrangementView::Setup(%lld, %d)\n", static_cast<long long>(edited->id),
                      temporaryMode ? 1 : 0);
    arrangement = edited;
    change = record;
    temporary = temporaryMode;
    SetTitle(arrangement->name);
    Build();
    // Saving the order writes its entries alone (see SaveSections), so the rows changed here
    // meanwhile keep their values; "Edit" takes a fresh copy each time it opens the editor.
    if (!arrangement->song.IsEmpty())
        sectionOrder->Setup(arrangement);
    return Init();
}

// Gives an empty string when the arrangement has no song, so the label code can call it without a
// test of its own.
ClsString ClsArrangementView::SongKey() const
{
    return arrangement->song.IsEmpty() ? ClsString() : arrangement->song->key;
}

// Throws away the whole table and makes it anew from the arrangement. Row pointers taken before
// the call no longer belong to the table, and nameRow and capoRow are released first because the
// new table may have neither.
void ClsArrangementView::Build()
{
    // The old name field may outlive its place in the table for a moment; without its callback it
    // can no longer report to this screen.
    if (!nameRow.IsEmpty())
        nameRow->edit.callback.Clear();
    nameRow.Release();
    capoRow.Release();
    Clear();
    const bool own = IsOwn();
    const bool shaped = own || temporary; // the key, capo, tempo and background rows
    const ClsPointer<ClsArrangementView> self = Self();
    bool first = true;
    // Starts a group of rows. The cleared table already has a section to fill, so only the second
    // and later groups add one. Which group comes first depends on the mode (the play button, or
    // the transpose slider in the temporary mode), hence the flag.
    auto block = [&](const ClsPointer<ClsTableHeaderFooterView>& header)
    {
        if (!first)
            AddSection();
        first = false;
        SetSectionHeader(header);
    };

    if (!temporary)
    {
        block(SettingsHeader(""));
        AddRow(true, ButtonRow(own ? "Play Arrangement" : "Play Song", kPlayColour, kPlayTag));
    }
    if (!temporary && own)
    {
        block(SettingsHeader(""));
        nameRow = ClsPointer<ClsTableEditRowView>(new ClsTableEditRowView());
        nameRow->label.SetText("Name");
        nameRow->edit.SetText(arrangement->name);
        nameRow->edit.changeDelay = kNameDelayMs;
        nameRow->tag = kNameTag;
        AddRow(true, nameRow);
    }
    if (!temporary)
    {
        ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(false, ClsString()));
        header->SetTitle("Sections");
        // Only a user's own arrangement can have its order edited, and the button needs a counted
        // pointer for its callback, so it is left out when there is none.
        if (own && !self.IsEmpty())
            header->SetButton("Edit", &ClsArrangementView::OnEditSections, self);
        block(ClsPointer<ClsTableHeaderFooterView>(header));
        for (const ClsPointer<ClsArrangementSection>& entry : arrangement->sections)
        {
            // Entries skipped here leave no gap in the table, so a row number is not an index into
            // the sections. OpenSection therefore takes the entry from the row itself.
            if (entry.IsEmpty() || entry->section.IsEmpty())
                continue;
            ClsPointer<ClsPlayingListRowView> row(new ClsPlayingListRowView(arrangement, entry));
            row->accessory = 1;
            row->SetSelectable(true);
            row->tag = kSectionTag;
            AddRow(true, row);
        }
    }
    if (shaped)
    {
        const ClsString key = SongKey();
        block(SettingsHeader("Transpose (Music Key)"));
        AddRow(true, SliderRow(FormatTransposeLabel(key, arrangement->pitchChange), -3.0, 3.0,
                               arrangement->pitchChange, kTransposeTag));
        // Read once per build: the note describes the pitch choice in force at that time, and the
        // slider runs to three semitones either way whichever note is shown.
        const bool twoSemitones = ClsMultiPlayer::GetInstance()->GetPitchChoice() == ClsAudioPitchUnit::ChoiceQuality;
        ClsString note(kTransposeNote);
        note.Append(twoSemitones ? kVocalsTwoSemitones : kVocalsOriginalKey);
        SetSectionFooter(SettingsFooter(note.CStr()));

        block(SettingsHeader("Guitar Capo (Displayed Key)"));
        // Kept in a member because ChangeTranspose has to rewrite this label too; the displayed
        // key depends on both sliders.
        capoRow = SliderRow(FormatCapoLabel(key, arrangement->pitchChange, arrangement->capoPosition), 0.0, 9.0,
                            arrangement->capoPosition, kCapoTag);
        AddRow(true, capoRow);
        SetSectionFooter(SettingsFooter("This changes key in which chords are displayed only"));

        block(SettingsHeader("Tempo"));
        AddRow(true, SliderRow(FormatTempoLabel(arrangement->tempoChange), -10.0, 50.0, arrangement->tempoChange,
                               kTempoTag));

        block(SettingsHeader("Background"));
        ClsPointer<ClsBackgroundView> thumbnail(new ClsBackgroundView());
        thumbnail->SetSize(kThumbnailWidth, kThumbnailHeight, 0, 1.2);
        ClsString name;
        uint8_t from[3] = {0, 0, 0};
        uint8_t to[3] = {0, 0, 0};
        // Decides both where the thumbnail comes from and whether the "Use default" row is offered
        // further down.
        const bool ownBackground = HasOwnBackground(*arrangement);
        if (ownBackground)
        {
            name = arrangement->background;
            Unpack(arrangement->colourFrom, from);
            Unpack(arrangement->colourTo, to);
        }
        else
        {
            // The settings' default background, as the projection shows it.
            ClsSettings* settings = ClsSettings::Instance();
            settings->GetString("background", name);
            settings->GetColour("colourFrom", from[0], from[1], from[2]);
            settings->GetColour("colourTo", to[0], to[1], to[2]);
        }
        // A named background wins over the colours; the gradient is drawn only when there is no
        // name.
        if (name.IsEmpty())
            thumbnail->SetGradient(from, to);
        else
            thumbnail->SetBackground(name);
        ClsPointer<ClsTableGenericRowView> row(new ClsTableGenericRowView());
        row->SetContentView(ClsPointer<ClsView>(thumbnail), false);
        row->SetAccessoryType(1);
        row->SetSelectable(true);
        row->tag = kBackgroundTag;
        AddRow(true, row);
        if (ownBackground)
            AddRow(true, ButtonRow("Use default", ColourAccent, kUseDefaultTag));
    }
    if (!temporary && own)
    {
        block(SettingsHeader(""));
        AddRow(true, ButtonRow("Delete Arrangement", kDeleteColour, kDeleteTag));
    }
    // Only a default arrangement lists what it leaves out. These rows hold a plain section and not
    // an arrangement entry, so they carry a tag of their own.
    if (!temporary && !own)
    {
        ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(false, ClsString()));
        header->SetTitle("Unused Sections");
        block(ClsPointer<ClsTableHeaderFooterView>(header));
        for (const ClsPointer<ClsSection>& section : arrangement->unusedSections)
        {
            if (section.IsEmpty())
                continue;
            ClsPointer<ClsPlayingListRowView> row(new ClsPlayingListRowView(arrangement, section));
            row->accessory = 1;
            row->SetSelectable(true);
            row->tag = kUnusedTag;
            AddRow(true, row);
        }
    }
    // Goes under whichever group came last, which differs by mode; in the temporary mode that is
    // the background group.
    SetSectionFooter(SettingsFooter(temporary ? kTemporaryNote : " "));
    EndUpdate();
}

// Does nothing in the temporary mode or for a default arrangement, since Build makes no name row
// there.
void ClsArrangementView::CommitPendingEdits()
{
    if (!nameRow.IsEmpty())
        nameRow->edit.FlushNotification();
}

// ------------------------------------------------------------------------------- selection

bool ClsArrangementView::OnRowSelected(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    switch (found->tag)
    {
    case kPlayTag:
        Play();
        break;
    case kSectionTag:
        OpenSection(found, false);
        break;
    case kUnusedTag:
        OpenSection(found, true);
        break;
    case kBackgroundTag:
        OpenBackgroundChooser();
        break;
    case kUseDefaultTag:
        UseDefaultBackground();
        break;
    case kDeleteTag:
        AskDelete();
        break;
    default:
        break;
    }
    return true;
}

void ClsArrangementView::Play()
{
    if (arrangement->song.IsEmpty())
        return;
    ClsSong& song = *arrangement->song;
    if (!song.downloaded)
    {
        ClsMessageView::Show("Songs", "Please download this song again from the Cantilune store.");
        return;
    }
    // The song is marked as downloaded but its files are not on disk. The flag is corrected and
    // stored, and listeners are told, before the user is asked to download again. If storing the
    // flag fails, that is only logged and the user still gets the message.
    if (!arrangement->HasContent(ContentFolder))
    {
        song.downloaded = false;
        if (!song.Update())
            Log("Error: ClsArrangementView::Play could not mark song %lld not downloaded: %s\n",
                static_cast<long long>(song.id), song.error.CStr());
        ClsDataManager::Instance()->NotifyDataChanged();
        ClsMessageView::Show("Error", "Some songs files are missing. Please download again from Cantilune store.");
        return;
    }
    ClsPlayingView* playing = ClsPlayingView::Get();
    // When there is no playing view, or it does not take the arrangement, the panes stay as they
    // are and this screen remains in view.
    if (playing == nullptr || !playing->AddArrangement(arrangement))
        return;
    ClsPointer<ClsInternalView> window = ClsInternalView::GetPointer();
    if (!window.IsEmpty() && !window->panes.IsEmpty())
        window->panes->ShowRight(ClsPointer<ClsView>());
}

// Opens the section editor on what the tapped row holds: a plain section for an unused row, an
// arrangement entry otherwise. Everything is checked before the push, so a row without its data
// opens nothing.
void ClsArrangementView::OpenSection(const ClsPointer<ClsTableRowView>& row, bool unused)
{
    ClsStackView* stack = StackOfScreen(*this);
    auto* sectionRow = dynamic_cast<ClsPlayingListRowView*>(row.Raw());
    if (stack == nullptr || sectionRow == nullptr)
        return;
    ClsPointer<ClsSectionView> editor(new ClsSectionView);
    if (unused)
    {
        if (sectionRow->section.IsEmpty())
            return;
        editor->SetupForSection(arrangement, sectionRow->section);
    }
    else
    {
        const ClsPointer<ClsArrangementSection>& entry = sectionRow->arrangementSection;
        if (entry.IsEmpty() || entry->section.IsEmpty())
            return;
        editor->SetupForEntry(entry);
        // Titled with the song's name for the section, whatever the entry calls it.
        editor->SetTitle(entry->section->name);
    }
    // The editor's stores are logged with the arrangement's change; it lets go of this screen
    // when the screen goes (the two would otherwise hold each other).
    editor->commit = [this](const std::function<bool()>& write) { return Store(write); };
    // The destructor and OnChildPopped can only reach the editor held in sectionEditor. An earlier
    // one must lose its pointer to this screen before the member is given the new editor.
    if (!sectionEditor.IsEmpty())
        sectionEditor->commit = nullptr;
    stack->Push(ClsPointer<ClsStackableView>(editor), ClsPointer<ClsStackableView>(Self()));
    sectionEditor = editor;
}

// The chooser is sized to the stack and given its callback before the push, so a choice finds its
// way to OnBackgroundChosen from the start.
void ClsArrangementView::OpenBackgroundChooser()
{
    ClsStackView* stack = StackOfScreen(*this);
    if (stack == nullptr)
        return;
    ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
    chooser->SetSize(stack->GetWidth(), stack->GetHeight(), 0, 1.2);
    chooser->Show(ClsString());
    chooser->SetCallback(&ClsArrangementView::OnBackgroundChosen, Self());
    stack->Push(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>(Self()));
}

// Clears all three fields, because any one of them left set would still count as an own
// background. The rebuild then shows the default thumbnail and drops the "Use default" row.
void ClsArrangementView::UseDefaultBackground()
{
    arrangement->background = "";
    arrangement->colourFrom = 0;
    arrangement->colourTo = 0;
    StoreOrRefresh();
    Build();
}

// Deletes nothing itself: the answer arrives later through one of the two callbacks, each holding
// a counted pointer to this screen.
void ClsArrangementView::AskDelete()
{
    ClsPointer<ClsQuestionView> question = ClsQuestionView::Make();
    question->SetTitle("Delete Arrangement");
    ClsString message;
    message.Format("Are you sure you want to delete the \"%s\" arrangement?", arrangement->name.CStr());
    question->SetMessage(message);
    question->AddButton("Yes", ClsViewCallback(&ClsArrangementView::OnDeleteConfirmed, Self()), true);
    question->AddButton("No", ClsViewCallback(&ClsArrangementView::OnDeleteCancelled, Self()), false);
    question->Show();
}

// The record is switched to a deletion before Store runs, because Store commits the record along
// with the write and leaves out its still-stored check for deletions. If the store fails, the
// former kind is put back; otherwise the next edit of this arrangement would be logged as a
// deletion.
bool ClsArrangementView::OnDeleteConfirmed(ClsPointer<ClsView>)
{
    ClsLogScope scope("ClsArrangementView::OnDeleteConfirmed(%lld)\n", static_cast<long long>(arrangement->id));
    // The value for an empty record is only a filler, as the restore below is skipped in that case
    // too.
    const int32_t kind = change.IsEmpty() ? kChangeUpdate : change->change;
    if (!change.IsEmpty())
        change->change = kChangeDelete;
    if (Store([&] { return arrangement->Delete(); }))
    {
        if (ClsStackView* stack = StackOfScreen(*this))
            stack->Pop(ClsPointer<ClsView>());
    }
    else
    {
        if (!change.IsEmpty())
            change->change = kind;
        ClsMessageView::Show("Error", "Failed to delete Arrangement.");
    }
    SetNeedsRedraw(true);
    return true;
}

bool ClsArrangementView::OnDeleteCancelled(ClsPointer<ClsView>)
{
    SetNeedsRedraw(true);
    return true;
}

bool ClsArrangementView::OnEditSections(ClsPointer<ClsView>)
{
    ClsPointer<ClsInternalView> window = ClsInternalView::GetPointer();
    if (window.IsEmpty() || window->stack.IsEmpty() || arrangement->song.IsEmpty())
        return true;
    // The order as it stands now: a section renamed, given lyrics or added by an earlier save
    // since the last opening would otherwise be written back as the editor first saw it (its
    // old name, or deleted and inserted anew without its own pages).
    sectionOrder->Setup(arrangement);
    window->stack->PushModal(ClsPointer<ClsStackableView>(sectionOrder), ClsPointer<ClsStackableView>(Self()));
    return true;
}

// Reads the choice from the chooser that sent it. The colours are packed just as Unpack expects
// them when Build draws the new thumbnail.
bool ClsArrangementView::OnBackgroundChosen(ClsPointer<ClsView> sender)
{
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(sender.Raw());
    if (chooser == nullptr)
        return true;
    arrangement->background = chooser->background;
    arrangement->colourFrom = Pack(chooser->colourFrom);
    arrangement->colourTo = Pack(chooser->colourTo);
    StoreOrRefresh();
    // The stack is taken from the chooser, which is on it now, and unwound to this screen before
    // the rows are rebuilt.
    if (ClsStackView* stack = StackOfScreen(*chooser))
        stack->PopTo(GetSelf());
    Build();
    return true;
}

// --------------------------------------------------------------------------------- changes

bool ClsArrangementView::OnRowChanged(int32_t section, int32_t row)
{
    ClsPointer<ClsTableRowView> found;
    if (!FindSettingsRow(*this, section, row, found))
        return true;
    // The casts below are unchecked and rely on Build giving each of these tags to one kind of
    // row: the name tag to an edit row, the other three to slider rows. A tag reused for another
    // kind would make its cast invalid.
    switch (found->tag)
    {
    case kNameTag:
        StoreName(static_cast<ClsTableEditRowView*>(found.Raw())->edit.GetText());
        break;
    case kTransposeTag:
        ChangeTranspose(*static_cast<ClsTableSliderRowView*>(found.Raw()));
        break;
    case kCapoTag:
        ChangeCapo(*static_cast<ClsTableSliderRowView*>(found.Raw()));
        break;
    case kTempoTag:
        ChangeTempo(*static_cast<ClsTableSliderRowView*>(found.Raw()));
        break;
    default:
        break;
    }
    return true;
}

void ClsArrangementView::StoreName(const ClsString& name)
{
    if (temporary)
        return;
    arrangement->name = name;
    if (!Store([&] { return arrangement->Update(); }))
    {
        ClsMessageView::Show("Error", "Failed to update Arrangement.");
        return;
    }
    // Reached only after a successful store, so the title does not run ahead of the database.
    SetTitle(arrangement->name);
}

// The temporary mode reports success even when no player exists, so a caller puts its old value
// back only after a real failure to store. GetExisting is used so that a changed setting does not
// create a player.
bool ClsArrangementView::StoreOrRefresh()
{
    if (temporary)
    {
        if (ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting())
            player->RefreshDisplays();
        return true;
    }
    if (Store([&] { return arrangement->Update(); }))
        return true;
    // A slider that showed a key the database does not hold would be believed until the next
    // start silently took it back.
    ClsMessageView::Show("Error", "Failed to update Arrangement.");
    return false;
}

// Takes the write as a function so that updates, deletions, the section order and the section
// editor's stores share one path for logging and errors. Telling the user is left to the callers.
bool ClsArrangementView::Store(const std::function<bool()>& write)
{
    // The condition covers both tests: with no record, or in the temporary mode, the commit gets a
    // null pointer and logs nothing.
    ClsChange* logged = change.IsEmpty() || temporary ? nullptr : change.Raw();
    // A deletion skips this query and keeps its record. For other changes a failed query counts as
    // not stored, so the write still goes ahead but without a log entry.
    if (logged != nullptr && logged->change != kChangeDelete && !IsStored(arrangement->id))
    {
        Log("Error: ClsArrangementView arrangement %lld is no longer stored\n",
            static_cast<long long>(arrangement->id));
        logged = nullptr;
    }
    if (ClsChange::Commit(logged, *arrangement, write))
        return true;
    Log("Error: ClsArrangementView could not store arrangement %lld: %s %s\n", static_cast<long long>(arrangement->id),
        arrangement->error.CStr(), logged != nullptr ? logged->error.CStr() : "");
    return false;
}

// Compares addresses, not ids: a separate copy of the same arrangement in the player does not
// count.
bool ClsArrangementView::IsShownByPlayer() const
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    return player != nullptr && player->GetArrangement().Raw() == arrangement.Raw();
}

// Rounds the slider, applies a changed step, then rewrites both labels from the value that finally
// holds. With 0 stored, a slider at 1.6 gives 2; if the store fails, the arrangement, the labels
// and the slider all return to 0.
void ClsArrangementView::ChangeTranspose(ClsTableSliderRowView& row)
{
    int32_t n = RoundSliderValue(row.slider.value);
    // Small movements within one step cause no store, but the lines after this block still run and
    // bring the slider back to the whole step.
    if (n != arrangement->pitchChange)
    {
        const int32_t stored = arrangement->pitchChange;
        arrangement->pitchChange = n;
        if (temporary)
        {
            if (IsShownByPlayer())
            {
                // The multiplayer changes the current deck's key under its own locks and lets the
                // track gains follow (the vocals may go quiet or come back).
                if (ClsMultiPlayer* multi = ClsMultiPlayer::GetExisting())
                    multi->SetPitch(n);
                // The pointer needs no test here, as IsShownByPlayer has just found a player.
                ClsArrangementPlayer::GetExisting()->RefreshDisplays();
            }
        }
        else if (!StoreOrRefresh())
        {
            arrangement->pitchChange = n = stored;
        }
    }
    const ClsString key = SongKey();
    row.SetText(FormatTransposeLabel(key, n));
    // The shift moves the displayed chords as well: in G with capo 2, going from 0 to +2 changes
    // this label from "2 [F]" to "2 [G]".
    if (!capoRow.IsEmpty())
        capoRow->SetText(FormatCapoLabel(key, n, arrangement->capoPosition));
    row.SetValue(n);
}

// Needs no branch for the temporary mode: the capo affects only the chords shown, and
// StoreOrRefresh already redraws the player's displays there and returns true.
void ClsArrangementView::ChangeCapo(ClsTableSliderRowView& row)
{
    int32_t n = RoundSliderValue(row.slider.value);
    if (n != arrangement->capoPosition)
    {
        const int32_t stored = arrangement->capoPosition;
        arrangement->capoPosition = n;
        if (!StoreOrRefresh())
            arrangement->capoPosition = n = stored;
    }
    row.SetText(FormatCapoLabel(SongKey(), arrangement->pitchChange, n));
    row.SetValue(n);
}

// Works as ChangeTranspose does, in whole percents: 12.4 becomes 12 and reads "+12%". In the
// temporary mode the new tempo goes to the multiplayer only while the player shows this
// arrangement; otherwise it just stays in memory.
void ClsArrangementView::ChangeTempo(ClsTableSliderRowView& row)
{
    int32_t n = RoundSliderValue(row.slider.value);
    if (n != arrangement->tempoChange)
    {
        const int32_t stored = arrangement->tempoChange;
        arrangement->tempoChange = n;
        if (temporary)
        {
            if (IsShownByPlayer())
            {
                if (ClsMultiPlayer* multi = ClsMultiPlayer::GetExisting())
                    multi->SetTempo(n);
            }
        }
        else if (!StoreOrRefresh())
        {
            arrangement->tempoChange = n = stored;
        }
    }
    row.SetText(FormatTempoLabel(n));
    row.SetValue(n);
}

// ---------------------------------------------------------------------------- sub-screens

bool ClsArrangementView::OnChildPopped(ClsPointer<ClsView> child)
{
    // Children are told apart by address, which works because sectionOrder is one object for the
    // life of the screen and sectionEditor holds the editor opened last.
    if (child.Raw() == sectionOrder.Raw())
    {
        if (!sectionOrder->modified)
            return true;
        // The new order is written only here, in a single commit once the editor closes. The rows
        // are rebuilt after success alone, so a failed save leaves the table as it was.
        if (Store([&] { return sectionOrder->SaveSections(); }))
        {
            Build();
        }
        else
        {
            ClsMessageView::Show("Error", "Failed to save arrangement.");
        }
        return true;
    }
    if (!sectionEditor.IsEmpty() && child.Raw() == sectionEditor.Raw())
    {
        // Each of its stores was logged in its own commit.
        if (sectionEditor->modified)
            Build();
        // The stack may still hold the editor at this point, so the function that points back to
        // this screen is cleared before the member lets go.
        sectionEditor->commit = nullptr;
        sectionEditor.Release();
    }
    return true;
}
