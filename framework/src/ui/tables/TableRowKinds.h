#pragma once

#include "ui/controls/EditView.h"
#include "ui/controls/ToggleView.h"
#include "ui/draw/MeasuredText.h"
#include "ui/tables/TableRowView.h"

// The kinds of row the screens build tables from. A row with a control inside reports the
// control's changes to its table (OnControlChanged); the control's callback is connected once
// the row has its own counted pointer, which the table gives it when the row is added.

// A wrapped text with an optional detail line, up to three accessory views and a glyph.
class ClsTableTextRowView : public ClsTableRowView
{
public:
    ClsTableTextRowView();
    ~ClsTableTextRowView() override;

    void SetTextColour(const ClsAnimatedColour& colour);
    // A detail line shrinks the main text to 17 px; none gives it back its 18.
    void SetDetailText(const ClsString& text);
    bool SetLeftView(const ClsPointer<ClsView>& view);
    bool SetRightView(const ClsPointer<ClsView>& view);
    bool SetInnerRightView(const ClsPointer<ClsView>& view);
    // 40 high without text, else the wrapped text's height + 28, at least 50.
    void SetWidth(int32_t newWidth) override;
    // That height for a text in the font at the wrap width given, for the screens that keep such
    // rows as records and lay them out before they are made.
    static int32_t HeightFor(const ClsFontHandle& font, const ClsString& text, int32_t wrap);
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool Draw(ClsViewDraw& node) override;
    int32_t LeftInset() const;
    int32_t RightInset() const;

    ClsFontHandle textFont;
    ClsFontHandle detailFont;
    ClsMeasuredText textLabel;
    ClsAnimatedColour textColour;
    ClsMeasuredText detailLabel;
    ClsAnimatedColour detailColour;
    ClsPointer<ClsView> leftView;
    ClsPointer<ClsView> rightView;
    ClsPointer<ClsView> innerRightView;
    ClsFontHandle iconFont;
    int32_t accessory = -1; // -1 none, 1 U+E00B, 2 U+E01B, 3 U+E013

private:
    void PlaceAccessories(int32_t w, int32_t h);

    // The last measure of the wrapped text, kept while the text, its font and the width stay:
    // a table lays thousands of rows out again when a search brings them back.
    ClsString measuredText_;
    const void* measuredFace_ = nullptr;
    int32_t measuredSize_ = 0;
    int32_t measuredWrap_ = -1;
    int32_t measuredHeight_ = 0;
};

// A caption and a control at its right: the base of the toggle and slider rows.
class ClsTableControlRowView : public ClsTableRowView
{
public:
    ClsTableControlRowView();
    ~ClsTableControlRowView() override;
    void SetText(const ClsString& text);
    bool Draw(ClsViewDraw& node) override;
    void SetWidth(int32_t newWidth) override;

    ClsFontHandle labelFont;
    ClsMeasuredText label;
    int32_t controlWidth = 0;

protected:
    virtual ClsView& Control() = 0;
    virtual void Connect() = 0;
    // Width 0 = automatic: where an empty label puts an automatic control.
    virtual int32_t AutomaticLeft() const = 0;
    void PlaceControl(int32_t w, int32_t h);
};

class ClsTableToggleRowView : public ClsTableControlRowView
{
public:
    ClsTableToggleRowView();
    ~ClsTableToggleRowView() override;
    void SetToggleWidth(int32_t newWidth);
    void SetOption(int32_t index, const ClsString& text, const ClsAnimatedColour& colour);
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    ClsToggleView toggle;

protected:
    ClsView& Control() override { return toggle; }
    void Connect() override;
    int32_t AutomaticLeft() const override;
};

class ClsTableSliderRowView : public ClsTableControlRowView
{
public:
    ClsTableSliderRowView();
    ~ClsTableSliderRowView() override;
    void SetSliderWidth(int32_t newWidth);
    void SetValue(double value);
    void SetRange(double minimum, double maximum);
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    ClsSliderView slider;

protected:
    ClsView& Control() override { return slider; }
    void Connect() override;
    int32_t AutomaticLeft() const override;
};

// A caption and a text field.
class ClsTableEditRowView : public ClsTableRowView
{
public:
    ClsTableEditRowView();
    ~ClsTableEditRowView() override;
    void SetPlaceholder(const ClsString& text);
    void SetWidth(int32_t newWidth) override;
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool Draw(ClsViewDraw& node) override;

    ClsFontHandle labelFont;
    ClsMeasuredText label;
    ClsEditView edit;
};

// Any view, centred, with an optional accessory glyph.
class ClsTableGenericRowView : public ClsTableRowView
{
public:
    ClsTableGenericRowView();
    ~ClsTableGenericRowView() override;
    void SetContentView(const ClsPointer<ClsView>& view, bool stretchIt);
    bool SetAccessoryType(int32_t type);
    bool OnResize(int32_t newWidth, int32_t newHeight) override;
    bool Draw(ClsViewDraw& node) override;

    ClsPointer<ClsView> contentView;
    bool stretch = false;
    ClsFontHandle glyphFont;
    ClsMeasuredText glyphLabel;

private:
    void PlaceContent(int32_t w);
};

// A centred caption on a selectable row.
class ClsTableButtonRowView : public ClsTableRowView
{
public:
    ClsTableButtonRowView();
    ~ClsTableButtonRowView() override;
    bool Draw(ClsViewDraw& node) override;

    ClsMeasuredText label;
    ClsFontHandle labelFont;
    ClsAnimatedColour textColour;
};
