// Keystrokes in a text field: each one typed (the insert and its undo record), the window's draw
// tree built anew and its render pass drawn into a 1280 x 800 frame and presented into a
// headless screen (a copy of the frame, as the headless presenter does), for a field holding a
// megabyte with the caret at its end and in its middle, side by side with a field of 100
// characters. Rounds alternate. Targets: at the end and in the middle at most 2x the short
// field's keystroke; every keystroke under 2 ms.
//
//   bench_EditBench [rounds, at least 5 (CANTILUNE_BENCH_ROUNDS too)]
#include "support/Rounds.h"

#include "core/Globals.h"
#include "ui/controls/EditView.h"
#include "ui/draw/RectDraw.h"
#include "ui/draw/Surface.h"
#include "ui/draw/ViewDraw.h"
#include "ui/views/ThemeColours.h"
#include "ui/views/View.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 800;
constexpr int32_t kKeystrokes = 20;

class Form : public ClsView
{
public:
    bool Draw(ClsViewDraw& node) override
    {
        node.AddDraw(new ClsRectDraw(ClsAnimatedValue(0), 0, ClsAnimatedValue(kWidth), kHeight, ColourDark,
                                     ClsAnimatedValue(255)));
        return true;
    }
};

// A window with one field, and what a keystroke costs in it.
struct Field
{
    Field(size_t characters, bool inTheMiddle)
    {
        root = ClsPointer<Form>(new Form);
        root->SetSize(kWidth, kHeight, 0, 1.2);
        edit = ClsPointer<ClsEditView>(new ClsEditView);
        edit->font.Open(InFontFolder("nimbus_sans_l_regular.ttf"), 16);
        edit->SetSize(600, 36, 0, 1.2);
        edit->SetPosition(40, 40, 0, 2, 1.2);
        root->AddSubview(edit);
        std::string text;
        for (size_t i = 0; i < characters; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        edit->SetText(text.c_str());
        edit->SetFocus();
        const auto at = static_cast<uint32_t>(inTheMiddle ? characters / 2 : characters);
        edit->anchor = edit->caret = at;
        frame.Create(kWidth, kHeight, 1);
        screen.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    }
    bool Keystrokes()
    {
        for (int32_t i = 0; i < kKeystrokes; ++i)
        {
            ClsString typed("x");
            edit->OnText(&typed);
            std::unique_ptr<ClsViewDraw> tree(new ClsViewDraw(ClsAnimatedValue(1), ClsAnimatedValue(0),
                                                              ClsAnimatedValue(0), ClsAnimatedValue(kWidth),
                                                              ClsAnimatedValue(kHeight)));
            root->BuildDraw(*tree);
            ClsRect changed;
            int32_t delay = 0;
            tree->Draw(frame, 255, ClsRect(0, 0, kWidth, kHeight), changed, &delay);
            std::memcpy(screen.data(), frame.pixels, screen.size());
        }
        return true;
    }
    ClsPointer<Form> root;
    ClsPointer<ClsEditView> edit;
    ClsSurface frame;
    std::vector<uint8_t> screen;
};
} // namespace

int main(int argc, char** argv)
{
    ResourceFolder = CANTILUNE_RESOURCE_DIR;
    int32_t rounds = BenchRounds(7);
    for (int i = 1; i < argc; ++i)
        if (std::atoi(argv[i]) >= 5)
            rounds = std::atoi(argv[i]);
    Field end(1 << 20, false);
    Field middle(1 << 20, true);
    Field shortField(100, false);
    Rounds keystrokes;
    keystrokes.Add("1 MB field, at the end", [&] { end.Keystrokes(); }, 1);
    keystrokes.Add("1 MB field, in the middle", [&] { middle.Keystrokes(); }, 1);
    keystrokes.Add("100-character field", [&] { shortField.Keystrokes(); }, 1);
    keystrokes.Run(rounds);
    keystrokes.Print();
    const double endMs = keystrokes.MedianMs("1 MB field, at the end") / kKeystrokes;
    const double middleMs = keystrokes.MedianMs("1 MB field, in the middle") / kKeystrokes;
    const double shortMs = keystrokes.MedianMs("100-character field") / kKeystrokes;
    std::printf("per keystroke: end %.3f ms, middle %.3f ms, short field %.3f ms\n", endMs, middleMs, shortMs);
    ReportComparison("Edit: keystroke at the end of 1 MB vs 100 characters", endMs, "100 characters", shortMs, 2.0);
    ReportComparison("Edit: keystroke in the middle of 1 MB vs 100 characters", middleMs, "100 characters",
                     shortMs, 2.0);
    ReportMilliseconds("Edit: keystroke at the end of 1 MB", endMs, 2.0);
    ReportMilliseconds("Edit: keystroke in the middle of 1 MB", middleMs, 2.0);
    return BenchExitStatus();
}
