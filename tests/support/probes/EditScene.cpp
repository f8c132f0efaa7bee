/*
 * Lays out two text fields and answers orders about them from their live state, reading a field's
 * text, selection and character widths at the moment of the order. The answers go out as lines
 * through the note callback stored in Parts. The probe runs construction, orders and destruction
 * on the application loop's thread.
 */
#include "support/probes/EditScene.h"

#include "core/Globals.h"
#include "ui/controls/EditView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/ViewDraw.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace EditScene
{
struct ClsEditRoot::Parts
{
    std::function<void(const std::string&)> note;
    // The index is the N of an order: 0 is the plain field, 1 the secure one.
    ClsPointer<ClsEditView> fields[2];
};

ClsEditRoot::ClsEditRoot(std::function<void(const std::string&)> note) : parts_(new Parts)
{
    parts_->note = std::move(note);
    for (int32_t i = 0; i < 2; ++i)
    {
        ClsPointer<ClsEditView> field(new ClsEditView);
        field->font.Open(InFontFolder("nimbus_sans_l_regular.ttf"), 16);
        field->secure = i == 1;
        field->SetSize(FieldWidth, FieldHeight, 0, 1.2);
        field->SetPosition(FieldX, i == 0 ? FieldY : SecureY, 0, 2, 1.2);
        AddSubview(field);
        parts_->fields[i] = field;
    }
}

ClsEditRoot::~ClsEditRoot()
{
    delete parts_;
}

bool ClsEditRoot::OnResize(int32_t w, int32_t h)
{
    parts_->note("resize internal " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

bool ClsEditRoot::Draw(ClsViewDraw& node)
{
    node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(GetWidth()), GetHeight(),
                                 ClsAnimatedColour(30, 30, 30), ClsAnimatedValue(255)));
    return true;
}

void ClsEditRoot::Order(const std::string& order, int32_t value)
{
    // The number comes straight from the probe's input and indexes a two-element array; any other
    // is dropped without a note.
    if (value < 0 || value > 1)
        return;
    ClsEditView& field = *parts_->fields[value];
    const std::string number = std::to_string(value);
    if (order == "dump")
    {
        const ClsString text = field.GetText();
        std::string hex;
        char byte[4];
        for (const char* p = text.CStr(); *p != 0; ++p)
        {
            // The cast prevents sign extension of bytes above 7f where char is signed: é, stored
            // as c3 a9, gives "c3a9".
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*p));
            hex += byte;
        }
        parts_->note("field " + number + " " + hex);
    }
    else if (order == "span")
    {
        // Where the selection's ends (or the caret) stand, in window units.
        const uint32_t lo = std::min(field.anchor, field.caret);
        const uint32_t hi = std::max(field.anchor, field.caret);
        int32_t x = FieldX + 10, x0 = x;
        // With anchor 3 and caret 1, lo is 1 and hi is 3: x0 is taken after the first character, x
        // after the third. When lo is 0, x0 keeps the starting 30; a bare caret gives two equal
        // numbers.
        for (uint32_t i = 0; i < hi && i < field.text.size(); ++i)
        {
            x += field.AdvanceOf(field.text[i]);
            if (i + 1 == lo)
                x0 = x;
        }
        parts_->note("span " + number + " " + std::to_string(x0) + " " + std::to_string(x));
    }
    else if (order == "set")
    {
        field.SetText("");
    }
}
} // namespace EditScene
