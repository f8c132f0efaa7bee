/*
 * Shows a fixed table of notices and credits, whose wording comes partly from the deployment
 * settings and partly from a constant. OnResize drives it: the base class lays the table out, and
 * a new positive width makes Build replace the rows.
 */
#include "screens/AcknowledgementsView.h"

#include "core/DeploymentSettings.h"
#include "ui/tables/TableRowKinds.h"

namespace
{
ClsPointer<ClsTableHeaderFooterView> Space()
{
    return ClsPointer<ClsTableHeaderFooterView>(new ClsTableHeaderFooterView(1, false));
}

ClsPointer<ClsTableTextRowView> TextRow(const ClsString& text)
{
    ClsPointer<ClsTableTextRowView> row(new ClsTableTextRowView);
    row->textLabel.SetText(text);
    return row;
}

// The key names a deployment setting that holds the credited name; the role is fixed text shown as
// the row's detail.
ClsPointer<ClsTableTextRowView> CreditRow(const char* key, const char* role)
{
    ClsPointer<ClsTableTextRowView> row = TextRow(ClsDeploymentSettings::Get().GetString(key));
    row->SetDetailText(role);
    return row;
}
} // namespace

ClsAcknowledgementsView::~ClsAcknowledgementsView()
{
    titleFont.Close();
    Clear();
    EndUpdate();
}

void ClsAcknowledgementsView::Build()
{
    Clear();
    SetSectionHeader(Space());
    AddRow(true, TextRow(ClsDeploymentSettings::Get().GetString("RightsNotice")));

    AddSection();
    SetSectionHeader(Space());
    AddRow(true, CreditRow("MusicProductionCredit", "Music Production"));
    AddRow(true, CreditRow("ApplicationDevelopmentCredit", "Application Development"));

    AddSection();
    SetSectionHeader(Space());
    AddRow(true, TextRow(kRubberBandNotice));
    EndUpdate();
}

bool ClsAcknowledgementsView::OnResize(int32_t newWidth, int32_t newHeight)
{
    ClsTableView::OnResize(newWidth, newHeight);
    // Only a change of width wraps the texts anew; the build's own layout never builds again.
    if (newWidth != builtWidth_ && newWidth > 0)
    {
        // Stored before Build, so that a layout at the same width during the build does not start
        // another. It begins at -1, so the first positive width builds.
        builtWidth_ = newWidth;
        Build();
    }
    return true;
}
