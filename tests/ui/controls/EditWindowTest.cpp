// The edit view in a real window: the display probe shows two text fields
// (support/probes/EditScene.h) under a private Xvfb; XTest types into them, xclip serves and
// reads the clipboard, and the window's pixels are read back.
#include "support/ProbeRun.h"
#include "support/TempFolder.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "support/probes/EditScene.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace Scene = EditScene;

// A Click position in the scene becomes a display position by adding this to both axes. The
// display is 1480x920 and the window 1280x720, which leaves 100 on each side when centred: (1480 -
// 1280) / 2 and (920 - 720) / 2.
constexpr int32_t kInset = 100;

// The loop variable must be unsigned: a signed 0xc3 would print as ffffffc3 and be cut by the
// buffer. "\xc3\xa9" gives "c3a9".
std::string Hex(const std::string& bytes)
{
    std::string hex;
    char byte[4];
    for (unsigned char c : bytes)
    {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

// Input goes in through the X server, as from a user, while state comes back through the probe's
// log: Order writes a line to the probe, and FieldHex and Span read the answer it logged. Call
// Start first, as it finds the window whose pixels are read. Input is handled some time after the
// sending tool returns, so callers poll for its effect.
class EditWindow
{
public:
    EditWindow() : run({"CANTILUNE_MONITORS=0,0,1480,920", "PROBE_EXTERNAL=0", "PROBE_SCENE=edit"}, {1480, 920, true}) {}
    bool Start()
    {
        if (!run.server.IsRunning())
            return false;
        std::vector<uint64_t> windows = run.session->WaitForWindows("Probe", 1);
        if (windows.size() != 1)
            return false;
        window = windows[0];
        // The size is logged before anything need be on screen, so a background pixel is awaited
        // too.
        return run.WaitFor("resize internal 1280x720") && run.session->WaitForPixel(window, 5, 5, {30, 30, 30}, 10000);
    }
    // Sends an order to the probe and waits until it was carried out.
    bool Order(const std::string& order)
    {
        // Only output after this point counts; otherwise the "done" of an earlier identical order
        // would satisfy the wait at once. The newline in the searched text keeps "dump 1" from
        // matching "dump 10".
        const size_t seen = run.Log().size();
        return run.program.Say(order) &&
               WaitUntil([&] { return run.Log().find("done " + order + "\n", seen) != std::string::npos; });
    }
    // The field's text as the probe notes it, in hex.
    std::string FieldHex(int32_t field)
    {
        const std::string order = "dump " + std::to_string(field);
        if (!Order(order))
            return "no answer";
        const std::string log = run.Log();
        // The log keeps the earlier dumps as well, so the last match is the current one. From
        // "field 0 6162" the part after the mark, "6162", is returned; an empty field gives an
        // empty string. Neither error text can equal a hex string.
        const std::string mark = "field " + std::to_string(field) + " ";
        const size_t at = log.rfind(mark);
        if (at == std::string::npos)
            return "none";
        return log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
    }
    bool Span(int32_t field, int32_t& x0, int32_t& x1)
    {
        if (!Order("span " + std::to_string(field)))
            return false;
        const std::string log = run.Log();
        const size_t at = log.rfind("span " + std::to_string(field) + " ");
        // The field number is read but not stored, so a complete answer counts as 2 conversions,
        // not 3.
        return at != std::string::npos && std::sscanf(log.c_str() + at, "span %*d %d %d", &x0, &x1) == 2;
    }
    int32_t Keys(const std::string& keys) { return RunOnDisplay(run.server.Display(), {"xdotool", "key", keys}); }
    int32_t Type(const std::string& text)
    {
        return RunOnDisplay(run.server.Display(), {"xdotool", "type", "--delay", "30", text});
    }
    void Click(int32_t x, int32_t y, int32_t count = 1)
    {
        // The loop adds no pause between presses, so a count of 2 can arrive as a double-click.
        run.session->MovePointer(x + kInset, y + kInset);
        for (int32_t i = 0; i < count; ++i)
            run.session->Click(1);
    }
    std::string Clipboard()
    {
        std::string out;
        // A failed read gets a text of its own, to tell it from a clipboard that holds an empty
        // string.
        if (RunOnDisplay(run.server.Display(), {"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"}, &out) != 0)
            return "(none)";
        return out;
    }
    // xclip serves the bytes as the clipboard's UTF-8 text until the object goes.
    bool Offer(BackgroundProgram& server, const std::string& bytes)
    {
        // Each offer has its own file, so a new one never overwrites what an earlier xclip was
        // given.
        const std::string file = folder / ("offer" + std::to_string(++offers));
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before xclip opens the file. Binary mode and the string's own length keep them
        // unchanged.
        std::ofstream(file, std::ios::binary) << bytes;
        // With -quiet xclip stays in the foreground, so the process started here is the one that
        // serves the selection and ends with its object.
        if (!server.Start({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", "-quiet", file},
                          {"DISPLAY=" + run.server.Display()}))
            return false;
        // A started xclip may not own the selection yet. Reading the same bytes back proves that a
        // paste will get this offer and not the previous one.
        return WaitUntil(
            [&]
            {
                std::string out;
                return RunOnDisplay(run.server.Display(),
                                    {"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"}, &out) == 0 &&
                       out == bytes;
            });
    }

    ProbeRun run;
    TempFolder folder;
    uint64_t window = 0;
    int32_t offers = 0;
};
} // namespace

TEST(EditWindowTest, TypingCopyingPastingAndSelectingWithRealInput)
{
    EditWindow w;
    ASSERT_TRUE(w.Start()) << w.run.server.Display() << "\n" << w.run.Log();
    // The keysyms of é and ö, the two characters typed below that a plain layout may lack.
    ASSERT_TRUE(w.run.session->BindKeysyms({0x00e9, 0x00f6}));
    const int32_t lineY = Scene::FieldY + Scene::FieldHeight / 2;

    // Typed into the focused field.
    w.Click(Scene::FieldX + 100, lineY);
    ASSERT_EQ(w.Type("h\xc3\xa9llo w\xc3\xb6rld"), 0);
    EXPECT_TRUE(WaitUntil([&] { return w.FieldHex(0) == Hex("h\xc3\xa9llo w\xc3\xb6rld"); })) << w.FieldHex(0);
    // Select all and copy: the clipboard holds it.
    ASSERT_EQ(w.Keys("ctrl+a"), 0);
    ASSERT_EQ(w.Keys("ctrl+c"), 0);
    EXPECT_TRUE(WaitUntil([&] { return w.Clipboard() == "h\xc3\xa9llo w\xc3\xb6rld"; })) << w.Clipboard();

    // Bytes offered by another program and pasted with Ctrl+V.
    struct Case
    {
        const char* name;
        std::string offered;
        std::string held;
    };
    // Each bad sequence is expected as one U+FFFD, EF BF BD in UTF-8, with its neighbours kept.
    // The last row is valid and must pass unchanged, four bytes long.
    const Case cases[] = {
        {"a byte that starts nothing", "ab\xFF" "cd", "ab\xEF\xBF\xBD" "cd"},
        {"a lone continuation byte", "x\x80y", "x\xEF\xBF\xBDy"},
        {"an encoded surrogate", "\xED\xA0\x80!", "\xEF\xBF\xBD!"},
        {"U+20000", "\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80"},
    };
    for (const Case& c : cases)
    {
        // The expected text is the pasted bytes alone, so nothing of the previous case may remain
        // in the field.
        ASSERT_TRUE(w.Order("set 0"));
        BackgroundProgram server;
        ASSERT_TRUE(w.Offer(server, c.offered)) << c.name;
        ASSERT_EQ(w.Keys("ctrl+v"), 0);
        EXPECT_TRUE(WaitUntil([&] { return w.FieldHex(0) == Hex(c.held); }, 5000)) << c.name << ": " << w.FieldHex(0);
    }

    // A double-click on a word paints the selection grey behind exactly that word.
    ASSERT_TRUE(w.Order("set 0"));
    ASSERT_EQ(w.Type("alpha beta gamma"), 0);
    ASSERT_TRUE(WaitUntil([&] { return w.FieldHex(0) == Hex("alpha beta gamma"); }));
    ASSERT_EQ(w.Keys("Home"), 0);
    // Six steps from the start cross the five letters of "alpha" and the space.
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(w.Keys("Right"), 0);
    int32_t x0 = 0, x1 = 0;
    ASSERT_TRUE(WaitUntil([&] { return w.Span(0, x0, x1) && x0 > Scene::FieldX + 10; }, 5000)) << w.run.Log();
    // The x comes from the span the probe reported, so the test needs no glyph widths; 3 more puts
    // the pointer inside a character rather than on its edge.
    w.Click(x0 + 3, lineY, 2);
    ASSERT_TRUE(WaitUntil([&] { return w.Span(0, x0, x1) && x1 > x0 + 10; }));
    // One pixel below the top of the text line. For a field 36 high that top is (36 - 16) / 2 - 2
    // = 8, so the row would be 9. It has to miss the glyphs, since any ink in it would break the
    // run of grey.
    const int32_t rowY = Scene::FieldY + (Scene::FieldHeight - 16) / 2 - 2 + 1;
    const XColour grey{192, 192, 192};
    auto paintedExactly = [&]
    {
        std::vector<XColour> row;
        // The strip takes 4 pixels more on each side, so a selection painted too wide shows as
        // well as one too narrow. For a span of 100 to 140 it covers 96 to 143, and exactly the
        // indexes 4 to 43 must be grey.
        if (!w.run.session->WindowPixels(w.window, {x0 - 4, rowY, x1 - x0 + 8, 1}, row))
            return false;
        for (int32_t i = 0; i < static_cast<int32_t>(row.size()); ++i)
        {
            const bool inside = i >= 4 && i < 4 + (x1 - x0);
            if ((row[static_cast<size_t>(i)] == grey) != inside)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil(paintedExactly, 5000)) << x0 << ".." << x1;

    // Copy in the secure field leaves the clipboard as it was.
    BackgroundProgram before;
    // This xclip lives to the end of the test, so the clipboard can change only if the field
    // claims it.
    ASSERT_TRUE(w.Offer(before, "as it was"));
    w.Click(Scene::FieldX + 100, Scene::SecureY + Scene::FieldHeight / 2);
    ASSERT_EQ(w.Type("pw"), 0);
    ASSERT_TRUE(WaitUntil([&] { return w.FieldHex(1) == Hex("pw"); }));
    ASSERT_EQ(w.Keys("ctrl+a"), 0);
    ASSERT_EQ(w.Keys("ctrl+c"), 0);
    ASSERT_EQ(w.Keys("ctrl+x"), 0);
    // Cut must also leave the field itself alone, not just the clipboard.
    EXPECT_EQ(w.FieldHex(1), Hex("pw"));
    EXPECT_EQ(w.Clipboard(), "as it was");
    w.run.program.Signal(SIGTERM);
    EXPECT_NE(w.run.program.WaitForExit(), -1);
}
