/*
 * Two root views, each keeping its callback and its one table in a heap-allocated Parts that it
 * deletes itself. A constructor makes the table and adds it as a subview; OnResize then stretches
 * it over the whole root. The long table gets its rows at construction, the reorder list only at
 * its first resize. Sizes and drops leave as text lines through the callback, which may be empty.
 */
#include "support/probes/TableScene.h"

#include "ui/tables/TableEditView.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/tables/TableView.h"

namespace TableScene
{
struct ClsTableRoot::Parts
{
    std::function<void(const std::string&)> note;
    ClsPointer<ClsTableView> table;
};

ClsTableRoot::ClsTableRoot(std::function<void(const std::string&)> note) : parts_(new Parts)
{
    parts_->note = std::move(note);
    parts_->table = ClsPointer<ClsTableView>(new ClsTableView);
    ClsTableView& table = *parts_->table;
    table.SetTitle("Songs");
    table.Init();
    AddSubview(parts_->table);
    table.Clear();
    for (int32_t i = 0; i < RowCount; ++i)
    {
        ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
        row->textLabel.SetText(("Row " + std::to_string(i)).c_str());
        table.AddRow(true, row);
    }
    table.EndUpdate();
}

ClsTableRoot::~ClsTableRoot()
{
    // The table leaves the subview list before Parts drops its own pointer to it.
    RemoveAllSubviews();
    CompactSubviews();
    delete parts_;
}

bool ClsTableRoot::OnResize(int32_t w, int32_t h)
{
    parts_->table->SetSize(w, h, 0, 1.2);
    // Calling an empty std::function throws, hence the test.
    if (parts_->note)
        parts_->note("resize internal " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

int32_t ClsTableRoot::Offset() const
{
    return parts_->table->scrollView.offset;
}
namespace
{
class Lettered : public ClsTableRowView
{
public:
    Lettered(char name, const Colour& c) : letter(name) { backgroundColour = ClsAnimatedColour(c.r, c.g, c.b); }
    char letter;
};

class Reorder : public ClsTableEditView
{
public:
    bool CanDragRow(int32_t, int32_t, bool* replace) override
    {
        *replace = false;
        return true;
    }
    bool CanDropAt(int32_t, int32_t, bool* remove) override
    {
        *remove = false;
        return true;
    }
    // Moves nothing itself: it reads the first section's rows as they stand at the call. The cast
    // is unchecked, so every row of the list must be a Lettered.
    void DropRow(int32_t section, int32_t index, int32_t) override
    {
        std::string order;
        for (const ClsPointer<ClsTableRowView>& row : sections[0].rows)
            order += static_cast<Lettered*>(row.Raw())->letter;
        if (note)
        {
            note("drop " + std::to_string(section) + "," + std::to_string(index));
            note("order " + order);
        }
    }
    std::function<void(const std::string&)> note;
};
} // namespace

struct ClsReorderRoot::Parts
{
    std::function<void(const std::string&)> note;
    ClsPointer<Reorder> list;
};

ClsReorderRoot::ClsReorderRoot(std::function<void(const std::string&)> note) : parts_(new Parts)
{
    // Copied, not moved: the list still needs the callback two lines down.
    parts_->note = note;
    parts_->list = ClsPointer<Reorder>(new Reorder);
    parts_->list->note = std::move(note);
    parts_->list->Init();
    AddSubview(parts_->list);
}

ClsReorderRoot::~ClsReorderRoot()
{
    RemoveAllSubviews();
    CompactSubviews();
    delete parts_;
}

bool ClsReorderRoot::OnResize(int32_t w, int32_t h)
{
    Reorder& list = *parts_->list;
    list.SetSize(w, h, 0, 1.2);
    // Filled only while there are no sections, so a later resize keeps the order the drags have
    // made.
    if (list.sections.empty())
    {
        list.Clear();
        // The index picks both letter and colour: 5 gives "F" and the last entry of
        // ReorderColours.
        for (int32_t i = 0; i < ReorderRows; ++i)
            list.AddRow(ClsPointer<ClsTableRowView>(new Lettered(static_cast<char>('A' + i), ReorderColours[i])));
        list.EndUpdate();
        // SetSize above ran before there were rows, so the list is laid out again with them.
        list.OnResize(w, h);
    }
    if (parts_->note)
        parts_->note("resize internal " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}
} // namespace TableScene
