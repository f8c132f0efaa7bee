#include "support/probes/TableScene.h"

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
    RemoveAllSubviews();
    CompactSubviews();
    delete parts_;
}

bool ClsTableRoot::OnResize(int32_t w, int32_t h)
{
    parts_->table->SetSize(w, h, 0, 1.2);
    if (parts_->note)
        parts_->note("resize internal " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

int32_t ClsTableRoot::Offset() const
{
    return parts_->table->scrollView.offset;
}
} // namespace TableScene
