// The background chooser against the test HTTP server standing in for the content store (its
// index and sub-folders), and its import of the user's own files through a stand-in file dialog.
#include "core/Application.h"
#include "core/DeploymentSettings.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "data/Database.h"
#include "data/Settings.h"
#include "model/Arrangement.h"
#include "model/Song.h"
#include "model/schema/UpgradeDatabase.h"
#include "player/ArrangementPlayer.h"
#include "player/MultiPlayer.h"
#include "platform/FileDialog.h"
#include "screens/BackgroundChoiceView.h"
#include "support/AudioCapture.h"
#include "support/ModelFixtures.h"
#include "support/OnLoop.h"
#include "support/PictureFixtures.h"
#include "support/PlayerFixtures.h"
#include "support/Programs.h"
#include "support/SocketPump.h"
#include "support/TempFolder.h"
#include "support/TestServers.h"
#include "support/VideoFiles.h"
#include "ui/controls/MessageView.h"
#include "ui/draw/PictureFiles.h"
#include "ui/draw/Surface.h"
#include "ui/tables/TableRowKinds.h"
#include "ui/views/StackView.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The owner of a chooser: what it read in its callback.
class Owner : public ClsStackableView
{
public:
    // The chooser calls this with itself as the sender. Each choice becomes one string,
    // "background|small|from|to", so a test can compare whole choices in their order; a gradient
    // has both names empty, as in "||10,20,30|40,50,255".
    bool OnChosen(ClsPointer<ClsView> sender)
    {
        // The cast is unchecked: this callback may only be set on a chooser, as Open does.
        auto* chooser = static_cast<ClsBackgroundChoiceView*>(sender.Raw());
        chosen.push_back(std::string(chooser->background.CStr()) + "|" + chooser->backgroundSmall.CStr() + "|" +
                         Colour(chooser->colourFrom) + "|" + Colour(chooser->colourTo));
        return true;
    }
    // Static and public because the fixture's Tiles writes its colours in the same form.
    static std::string Colour(const uint8_t c[3])
    {
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    }
    std::vector<std::string> chosen;
};

// The body goes straight into the one top dictionary, so it has to be a run of key and value
// pairs.
std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// The parts are plain ints and not clamped, so that a test can write values outside a byte, such
// as 296 or -1, into an index.
std::string Colour(int r, int g, int b)
{
    return "<dict><key>Red</key><integer>" + std::to_string(r) + "</integer><key>Green</key><integer>" +
           std::to_string(g) + "</integer><key>Blue</key><integer>" + std::to_string(b) + "</integer></dict>";
}

std::string Entry(const std::string& keys) { return "<dict>" + keys + "</dict>"; }
// Nothing is escaped: a value with an ampersand or an angle bracket would break the XML.
std::string Text(const std::string& key, const std::string& value)
{
    return "<key>" + key + "</key><string>" + value + "</string>";
}

// The files of a folder (none when it is missing), sorted.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    // A folder that cannot be opened gives an empty list, which lets the tests ask for the user's
    // files before any import has made the folder.
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            // Copied at once, as the next readdir may overwrite the entry.
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                files.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no particular order; sorting makes the result the same on every file system.
    std::sort(files.begin(), files.end());
    return files;
}

// A JPEG of width x height in a gradient, written with the program's own writer.
void WriteJpeg(const std::string& path, int32_t width, int32_t height)
{
    // A failed ASSERT in here leaves only this function and the calling test runs on, with the
    // failure recorded.
    ClsSurface picture;
    ASSERT_TRUE(picture.Create(width, height, 1));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // Rows are stepped by the stride, which may be larger than width * 4; the row offset
            // is widened before it is multiplied.
            uint8_t* p = picture.pixels + static_cast<ptrdiff_t>(y) * picture.stride + x * 4;
            // Stays within a byte: at width 640 the last column is 639 * 255 / 640 = 254.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = 128;
            p[3] = 255;
        }
    ASSERT_TRUE(SaveJpeg(ClsString(path.c_str()), picture));
}

// A PNG whose header states the size; its pixel data is a token.
std::string ClaimedPng(uint32_t width, uint32_t height)
{
    // The explicit lengths here and below are needed because the bytes contain zeros, at which a
    // plain C string would end. The file stays tiny however large a picture its header claims, so
    // a test can offer 100000 x 100000 pixels without writing them.
    std::string header = BigEndian32(width) + BigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", std::string(16, '\0')) +
           PngChunk("IEND", "");
}

// A test writes its index files with Serve, points the program at them with StartStore and gets a
// loaded chooser from Open; what the operator chose then stands in the owner's list. Imports skip
// the store: DialogChooses sets the answer, Import runs it, and last, lastSmall, UserFiles and
// Message show the outcome.
class BackgroundChoiceViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResourceFolder = CANTILUNE_RESOURCE_DIR;
        OpenLogFile(ClsString((folder / "test.log").c_str()), false);
        // ContentFolder is a global that imports write below; the old value is kept so that
        // TearDown can put it back for later tests.
        oldContent_ = ContentFolder;
        ContentFolder = ClsString((folder / "content/").c_str());
        stack->SetSelf(stack);
        stack->SetSize(400, 700, 0, 1.2);
        stack->InitBackButton();
        // The owner is the lowest entry of the stack, so a first chooser makes two entries and a
        // folder opened from it three.
        stack->SetRootView(owner);
    }
    void TearDown() override
    {
        // The stack goes first, while the log, the settings and the content folder that its views
        // may use are still in place.
        stack = ClsPointer<ClsStackView>();
        // The dialog program, the message box and the content host are shared by the whole
        // process. Left as they are, they would hand the next test a script in a deleted folder,
        // an old message or a server that has ended.
        SetFileDialogProgram(nullptr);
        ClsMessageView::Free();
        ClsDeploymentSettings::Get().Set("ContentHost", "");
        ContentFolder = oldContent_;
        CloseLogFile();
    }
    void Serve(const std::string& path, const std::string& bytes)
    {
        // The path is relative to the folder that the chooser's requests name: "index.plist" here
        // is asked for as /contentV1/visual2/index.plist.
        WriteWholeFile(folder / ("store/contentV1/visual2/" + path), bytes);
    }
    void StartStore()
    {
        store.ServeFolder(folder / "store");
        ASSERT_TRUE(store.Start());
        // The host is read only after the start has succeeded, and it must be set before a chooser
        // is shown, since Show is what asks for the index.
        ClsDeploymentSettings::Get().Set("ContentHost", store.Host().c_str());
    }
    // A chooser of the folder on the stack, once its index has been answered and read.
    ClsPointer<ClsBackgroundChoiceView> Open(const std::string& prefix = "")
    {
        ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
        chooser->SetSize(400, 700, 0, 1.2);
        chooser->Show(ClsString(prefix.c_str()));
        chooser->SetCallback(&Owner::OnChosen, owner);
        // The chooser is pushed above the owner, and the pointer returned below keeps it usable
        // for the test even after a Pop.
        stack->Push(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>(owner));
        Settle(*chooser);
        return chooser;
    }
    static void Settle(ClsBackgroundChoiceView& chooser)
    {
        // Both halves are needed: the connection is also closed before the request has gone out,
        // so a closed connection alone could end the wait too early. An error answer ends it as
        // well, which the tests of unreadable indexes rely on.
        EXPECT_TRUE(PumpSockets([&] { return chooser.requested && !chooser.connection.IsOpen(); }));
    }
    static std::vector<std::string> Tiles(const ClsBackgroundChoiceView& chooser)
    {
        // One string a tile, "kind:name:picture:small:from:to". The kinds seen in these tests are
        // 1 for a gradient, 2 for a picture, 3 for a video and 4 for a link or the import tile.
        std::vector<std::string> tiles;
        for (const ClsBackgroundChoiceView::Tile& tile : chooser.tiles)
            tiles.push_back(std::to_string(tile.kind) + ":" + tile.name.CStr() + ":" + tile.picture.CStr() + ":" +
                            tile.small.CStr() + ":" + Owner::Colour(tile.from) + ":" + Owner::Colour(tile.to));
        return tiles;
    }
    // The dialog stand-in answers the path (and writes that it ran).
    void DialogChooses(const std::string& path)
    {
        // The script leaves a line in dialog.log, so the absence of that file proves that no
        // dialog was started. The path stands in single quotes: spaces are fine, a single quote in
        // it is not.
        SetFileDialogProgram(
            WriteScript(folder / "dialog", "echo ran >> '" + folder / "dialog.log" + "'; printf '%s\\n' '" + path + "'")
                .c_str());
    }
    std::vector<std::string> UserFiles() const { return FilesIn(folder / "content/visual/User"); }
    std::string Message() const
    {
        // After ClsMessageView::Free the box has no texts, so "|" means that nothing was reported
        // since.
        ClsMessageView* box = ClsMessageView::Instance();
        return std::string(box->title.text.CStr()) + "|" + box->message.text.CStr();
    }
    // An import from the root chooser of a file the dialog chooses.
    bool Import(const std::string& path)
    {
        DialogChooses(path);
        ClsBackgroundChoiceView chooser;
        // The names are copied out before the local chooser ends, and only after a successful
        // import; after a failed one last and lastSmall still hold the earlier result.
        return chooser.ImportUserFile() && (last = chooser.background.CStr(), lastSmall = chooser.backgroundSmall.CStr(), true);
    }

    // Declared first and so destroyed last: the server and the views below are gone before their
    // files are deleted.
    TempFolder folder;
    HttpTestServer store;
    ClsPointer<Owner> owner{new Owner};
    ClsPointer<ClsStackView> stack{new ClsStackView};
    std::string last;
    std::string lastSmall;

private:
    ClsString oldContent_;
};
} // namespace

TEST_F(BackgroundChoiceViewTest, TheIndexGivesOneTileForEachKnownElement)
{
    // Thirteen elements, of which five give a tile. Colour parts keep their low byte: 256 + 40
    // becomes 40 and -1 becomes 255. "Lonely.jpg" has no small picture and is dropped, "Both" has
    // a link as well as pictures and counts as a link, and the bare string and the unknown key are
    // passed over.
    Serve("index.plist",
          Plist("<key>backgrounds</key><array>" +
                Entry("<key>ColourFrom</key>" + Colour(10, 20, 30) + "<key>ColourTo</key>" + Colour(256 + 40, 50, -1)) +
                Entry(Text("Picture", "Dawn.jpg") + Text("PictureSmall", "Dawn(sm).jpg")) +
                Entry(Text("video", "Waves.webm") + Text("videoSmall", "Waves.jpg")) +
                Entry(Text("link", "Nature Scenes")) + Entry(Text("Picture", "Lonely.jpg")) +
                Entry(Text("link", "Both") + Text("Picture", "Both.jpg") + Text("PictureSmall", "B.jpg")) +
                "<string>not a tile</string>" + Entry(Text("other", "x")) +
                // Names that would leave the folder give no tile.
                Entry(Text("Picture", "../../etc/passwd.jpg") + Text("PictureSmall", "a.jpg")) +
                Entry(Text("Picture", "a.jpg") + Text("PictureSmall", "/etc/a.jpg")) +
                Entry(Text("video", "..") + Text("videoSmall", "a.jpg")) + Entry(Text("link", "..")) +
                Entry(Text("link", "a/../../b")) + "</array>"));
    StartStore();
    ClsPointer<ClsBackgroundChoiceView> chooser = Open();
    EXPECT_EQ(store.Requests(), std::vector<std::string>{"GET /contentV1/visual2/index.plist"});
    EXPECT_EQ(chooser->titleLabel.text, "Background");
    EXPECT_EQ(MyPhotosName, "My Photos or Videos");
    // The import tile comes first and is not from the index; the rest keep the index's order,
    // without gaps for the dropped elements.
    EXPECT_EQ(Tiles(*chooser), (std::vector<std::string>{
                                   "4:My Photos or Videos:::0,0,0:0,0,0",
                                   "1::::10,20,30:40,50,255",
                                   "2::Dawn.jpg:Dawn(sm).jpg:0,0,0:0,0,0",
                                   "3::Waves.webm:Waves.jpg:0,0,0:0,0,0",
                                   "4:Nature Scenes:::0,0,0:0,0,0",
                                   "4:Both:::0,0,0:0,0,0",
                               }));
    // Two a row, each (400 - 20) / 2 wide and 9/16 of that high.
    EXPECT_EQ(chooser->columns, 2u);
    // Row 1, column 0 is tile 1 * 2 + 0 = 2, the Dawn picture. Its height is 190 * 9 / 16 =
    // 106.875, cut to 106.
    ClsPointer<ClsTableRowView> cell = chooser->Cell(1, 0);
    ASSERT_FALSE(cell.IsEmpty());
    auto* generic = static_cast<ClsTableGenericRowView*>(cell.Raw());
    EXPECT_EQ(generic->contentView->GetWidth(), 190);
    EXPECT_EQ(generic->contentView->GetHeight(), 106);

    // Choosing a gradient, then a picture.
    EXPECT_TRUE(chooser->OnCellSelected(0, 1));
    // The tile is row * 2 + column, so (1, 0) is the picture and (1, 1) the video.
    EXPECT_TRUE(chooser->OnCellSelected(1, 0));
    EXPECT_TRUE(chooser->OnCellSelected(1, 1));
    EXPECT_EQ(owner->chosen, (std::vector<std::string>{"||10,20,30|40,50,255", "Dawn.jpg|Dawn(sm).jpg|0,0,0|0,0,0",
                                                       "Waves.webm|Waves.jpg|0,0,0|0,0,0"}));
    // Outside the grid: nothing.
    EXPECT_FALSE(chooser->OnCellSelected(3, 0));
    // The column has to be checked by itself: 0 * 2 + 2 would otherwise land on tile 2, a real
    // picture. The row above fails by its number, as 3 * 2 + 0 = 6 is one past the last tile.
    EXPECT_FALSE(chooser->OnCellSelected(0, 2));
    EXPECT_EQ(owner->chosen.size(), 3u);
}

TEST_F(BackgroundChoiceViewTest, LinksOpenTheirFolderAboveWithItsOwnNames)
{
    // The root's subscribed list is there but empty, the folder's below is filled: the two cases
    // of the choice between the lists.
    Serve("index.plist",
          Plist("<key>backgrounds</key><array>" + Entry(Text("link", "Nature Scenes")) + "</array>" +
                "<key>backgroundsSubscribed</key><array/>"));
    Serve("Nature Scenes/index.plist",
          Plist("<key>backgrounds</key><array>" + Entry(Text("Picture", "Old.jpg") + Text("PictureSmall", "O.jpg")) +
                "</array><key>backgroundsSubscribed</key><array>" +
                Entry(Text("Picture", "Lake.jpg") + Text("PictureSmall", "Lake(sm).jpg")) + "</array>"));
    StartStore();
    ClsPointer<ClsBackgroundChoiceView> root = Open();
    ASSERT_EQ(root->tiles.size(), 2u) << "an empty subscribed list gives way to the plain one";
    EXPECT_TRUE(root->OnCellSelected(0, 1));
    // The owner, the root chooser and the folder's chooser, which the link has pushed.
    ASSERT_EQ(stack->entries.size(), 3u);
    auto* folder = static_cast<ClsBackgroundChoiceView*>(stack->entries.back().view.Raw());
    EXPECT_EQ(folder->prefix, "Nature Scenes/");
    // The new chooser has asked for an index of its own, and its tiles are there only once that
    // has been read.
    Settle(*folder);
    // The part after visual2/ is encoded as one piece, so the space becomes %20 and the folder's
    // slash %2F.
    EXPECT_EQ(store.Requests(), (std::vector<std::string>{"GET /contentV1/visual2/index.plist",
                                                          "GET /contentV1/visual2/Nature%20Scenes%2Findex.plist"}));
    // The subscribed list wins; no import tile below the root.
    EXPECT_EQ(Tiles(*folder),
              std::vector<std::string>{"2::Nature Scenes/Lake.jpg:Nature Scenes/Lake(sm).jpg:0,0,0:0,0,0"});
    // The test set its callback on the root chooser only; the owner hears of this choice because
    // the link passed it on. The names carry the folder, so they can be found from the store's
    // top.
    EXPECT_TRUE(folder->OnCellSelected(0, 0));
    EXPECT_EQ(owner->chosen,
              std::vector<std::string>{"Nature Scenes/Lake.jpg|Nature Scenes/Lake(sm).jpg|0,0,0|0,0,0"});
}

TEST_F(BackgroundChoiceViewTest, WithoutAReadableIndexTheGridStaysEmpty)
{
    // The file exists, so it is the 404 status that has to keep the grid empty.
    Serve("missing/index.plist", Plist(""));
    store.AnswerPath("/contentV1/visual2/missing/index.plist", "404");
    // Three ways to be unreadable: XML that breaks off, a top element that is an array where a
    // dictionary is expected, and a "backgrounds" value that is not a list.
    Serve("broken/index.plist", "<plist><dict><key>backgrounds</key><array>");
    Serve("array/index.plist", "<plist><array><string>x</string></array></plist>");
    Serve("date/index.plist", "<plist><dict><key>backgrounds</key><date>2026-01-01</date></dict></plist>");
    StartStore();
    for (const char* prefix : {"missing/", "broken/", "array/", "date/"})
    {
        ClsPointer<ClsBackgroundChoiceView> chooser = Open(prefix);
        EXPECT_TRUE(chooser->tiles.empty()) << prefix;
        EXPECT_TRUE(chooser->cells.empty()) << prefix;
        stack->Pop(ClsPointer<ClsView>());
    }
    // No store at all: nothing but a line in the log.
    ClsDeploymentSettings::Get().Set("ContentHost", "127.0.0.1:1");
    // A root chooser, which would otherwise show the import tile: with no index read, even that
    // one is absent.
    ClsBackgroundChoiceView offline;
    offline.SetSize(400, 700, 0, 1.2);
    offline.Show(ClsString());
    EXPECT_TRUE(PumpSockets([&] { return !offline.connection.IsOpen(); }));
    EXPECT_TRUE(offline.tiles.empty());
}

TEST_F(BackgroundChoiceViewTest, AChooserPoppedWhileItsIndexIsOnItsWayIsGoneCleanly)
{
    Serve("index.plist", Plist("<key>backgrounds</key><array>" + Entry(Text("link", "Late")) + "</array>"));
    store.AnswerPath("/contentV1/visual2/index.plist", "slow");
    StartStore();
    {
        // Built by hand because Open would wait for the answer, and the chooser has to go before
        // it comes.
        ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
        chooser->SetSize(400, 700, 0, 1.2);
        chooser->Show(ClsString());
        stack->Push(ClsPointer<ClsStackableView>(chooser), ClsPointer<ClsStackableView>(owner));
        ClsBackgroundChoiceView* raw = chooser.Raw();
        // The request must be on its way before the pop; otherwise no answer would arrive later
        // and the test would prove nothing.
        ASSERT_TRUE(PumpSockets([&] { return raw->requested; }));
        stack->Pop(ClsPointer<ClsView>());
        // The stack keeps a popped view in this list. Clearing it, and leaving the block with the
        // test's own pointer, lets the chooser go while the answer is outstanding.
        stack->leaving.clear();
    }
    // The answer arrives for a chooser that is gone.
    EXPECT_TRUE(PumpSockets([&] { return !store.Answered().empty(); }));
    // The server having answered does not mean that the bytes were handled on this side. These
    // rounds, whose condition is never true, give a late answer time to reach whatever still
    // listens for it.
    for (int32_t i = 0; i < 50; ++i)
        PumpSockets([] { return false; }, 2);
    EXPECT_TRUE(owner->chosen.empty());
}

TEST_F(BackgroundChoiceViewTest, ImportedFilesGetNewNamesAndThumbnails)
{
    WriteJpeg(folder / "in/Sunrise.JPEG", 640, 480);
    ASSERT_TRUE(Import(folder / "in/Sunrise.JPEG"));
    // "User/" is 5 characters, the random part 8 and ".jpg" 4. The ending therefore starts at 13,
    // the offset used below.
    ASSERT_EQ(last.size(), std::string("User/abcdefgh.jpg").size());
    EXPECT_EQ(last.substr(0, 5), "User/");
    EXPECT_EQ(last.substr(13), ".jpg");
    EXPECT_EQ(last.substr(5, 8).find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << last;
    // The thumbnail shares the picture's random part, so the two can be matched by name.
    EXPECT_EQ(lastSmall, last.substr(0, 13) + "(sm).jpg");
    // The original is copied byte for byte, not written anew; only its name changes, with .JPEG
    // turned into .jpg.
    EXPECT_EQ(ReadWholeFile(folder / ("content/visual/" + last)), ReadWholeFile(folder / "in/Sunrise.JPEG"));
    ClsSurface thumbnail;
    ASSERT_TRUE(LoadJpeg(ClsString((folder / ("content/visual/" + lastSmall)).c_str()), thumbnail));
    // The source is 640 x 480, so the thumbnail's 144 x 90 is a size of its own and does not
    // follow the picture's shape.
    EXPECT_EQ(thumbnail.ClipWidth(), 144);
    EXPECT_EQ(thumbnail.ClipHeight(), 90);
    EXPECT_EQ(UserFiles().size(), 2u);

    // A PNG keeps its ending; a WebM video is its own thumbnail.
    PngFixture png;
    png.width = 4;
    png.height = 2;
    png.colourType = 2;
    // 4 x 2 pixels of three samples each make 24.
    png.samples.assign(24, 200);
    WriteWholeFile(folder / "in/shot.PNG", EncodePng(png));
    ASSERT_TRUE(Import(folder / "in/shot.PNG"));
    EXPECT_EQ(last.substr(13), ".png");
    // The thumbnail is a JPEG even when the picture is a PNG.
    EXPECT_EQ(lastSmall, last.substr(0, 13) + "(sm).jpg");
    ASSERT_TRUE(MakeTestVideo(folder / "in/clip.webm", "libvpx-vp9", 32, 24, 3, 25));
    ASSERT_TRUE(Import(folder / "in/clip.webm"));
    EXPECT_EQ(last.substr(13), ".webm");
    EXPECT_EQ(lastSmall, last);
    // Two files for the JPEG, two for the PNG and one for the video.
    EXPECT_EQ(UserFiles().size(), 5u);
}

TEST_F(BackgroundChoiceViewTest, FilesThatCannotBeShownLeaveNothingBehind)
{
    WriteJpeg(folder / "in/whole.jpg", 64, 48);
    const std::string whole = ReadWholeFile(folder / "in/whole.jpg");
    // The first half still starts like a proper JPEG, so a look at its beginning would accept it;
    // only reading the picture shows that it is cut.
    WriteWholeFile(folder / "in/cut.jpg", whole.substr(0, whole.size() / 2));
    WriteWholeFile(folder / "in/huge.png", ClaimedPng(100000, 100000));
    WriteWholeFile(folder / "in/many.png", ClaimedPng(12000, 9000)); // within a side, 108 megapixels
    WriteWholeFile(folder / "in/x.webm", "this is text, not a video\n");
    WriteWholeFile(folder / "in/x.gif", "GIF89a");
    // Opening a FIFO that has no writer for reading normally blocks, so an import that opened it
    // plainly would hang here instead of failing.
    ASSERT_EQ(mkfifo((folder / "in/fifo.jpg").c_str(), 0600), 0);
    mkdir((folder / "in/folder.jpg").c_str(), 0700);
    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"x.gif", "Error|Only JPG, PNG or WEBM files are supported."},
        {"cut.jpg", "Error|Failed to load picture"},
        {"huge.png", "Error|Failed to load picture"},
        {"many.png", "Error|Failed to load picture"},
        {"x.webm", "Error|Failed to load picture"},
        {"fifo.jpg", "|"},   // a failed copy says nothing
        {"folder.jpg", "|"}, // neither does a folder
        {"missing.jpg", "|"},
    };
    for (const Case& c : cases)
    {
        // Without this, a silent case would read the message of the case before it.
        ClsMessageView::Free();
        EXPECT_FALSE(Import(folder / (std::string("in/") + c.file))) << c.file;
        EXPECT_EQ(Message(), c.message) << c.file;
        // Neither the copy nor a thumbnail may stay behind, also when the picture was found
        // unreadable only after copying.
        EXPECT_TRUE(UserFiles().empty()) << c.file << ": " << (UserFiles().empty() ? "" : UserFiles()[0]);
    }
    // A cancelled dialog: nothing at all.
    SetFileDialogProgram(WriteScript(folder / "cancel", "exit 1").c_str());
    ClsBackgroundChoiceView chooser;
    EXPECT_FALSE(chooser.ImportUserFile());
    EXPECT_TRUE(UserFiles().empty());
}

TEST_F(BackgroundChoiceViewTest, NoImportWhileASongPlays)
{
    // The arrangement player playing the player's fixture song, on the application loop.
    TempFolder data;
    // The song and the arrangement are read from the database by the player's side, so it needs an
    // open one with its tables made before anything is inserted.
    ClsDatabase* database = ClsDatabase::Instance();
    ASSERT_TRUE(database->Open(ClsString((data / "client.db").c_str()), 1000));
    ClsString error;
    ASSERT_TRUE(UpgradeDatabase(error)) << error.CStr();
    database->SetClientId(11);
    const ClsString oldName = ApplicationName;
    // The message box takes its title from this global, hence the "Cantilune|" expected below; the
    // old name is put back at the end.
    ApplicationName = "Cantilune";
    // This is the folder SetUp made the ContentFolder, so the player finds the song's tones there
    // without a download.
    ASSERT_TRUE(EveningSong::WriteTrackFiles(folder / "content/"));
    DiskCapture capture(folder / "capture.raw");
    ClsApplication application;
    ASSERT_TRUE(application.GetLoop().Start());
    DialogChooses(folder / "in/none.jpg");
    ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
    // Starts as true so that the check below also fails when an ASSERT leaves the function on the
    // loop before the cell is selected.
    bool answer = true;
    ASSERT_TRUE(RunOnLoop(application.GetLoop(), [&] {
        ClsSong song;
        song.FromJson(EveningSong::Json());
        ASSERT_TRUE(song.Insert()) << song.error.CStr();
        ClsArrangement arrangement;
        arrangement.FromJson(EveningSong::ArrangementsJson().GetElement(0));
        ASSERT_TRUE(arrangement.Insert());
        ClsArrangementSet set;
        set.selectDefault = true;
        ClsPointer<ClsArrangement> plain;
        ASSERT_TRUE(set.SelectById(EveningSong::kPlain, plain));
        ClsArrangementPlayer* player = ClsArrangementPlayer::GetInstance();
        ASSERT_TRUE(player->LineUp(plain, plain->sections.Head()->value, plain->sections.Head()->value->section));
        ASSERT_TRUE(player->Play());
        chooser->SetSize(400, 700, 0, 1.2);
        // An index set by hand with an empty "backgrounds" value lets Build run without a request.
        // The grid then begins with the import tile, which the selection of (0, 0) hits.
        chooser->index.SetMember(ClsVariant("backgrounds"), ClsVariant());
        chooser->Build();
        answer = chooser->OnCellSelected(0, 0);
        // The playback is ended and both players are freed on the loop they ran on, the
        // arrangement player before the multiplayer it plays through.
        ClsArrangementPlayer::GetInstance()->Stop(true);
        ClsArrangementPlayer::FreeInstance();
        ClsMultiPlayer::FreeInstance();
    }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(Message(), "Cantilune|Please stop playback whilst chosing user pictures.");
    EXPECT_FALSE(PathExists(folder / "dialog.log")) << "no dialog was started";
    // The loop is stopped before the settings and the database are freed, so that nothing running
    // on it can still use them.
    application.GetLoop().Stop();
    ClsSettings::Free();
    ClsDatabase::Free();
    ApplicationName = oldName;
}
