#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// The X side of the window tests: a private Xvfb per test, a client connection to look at and
// drive it (geometry, stacking, pixels, XTest input, window-manager messages), and outside
// programs (the built program, xdotool, xclip) run against it. Nothing depends on a fixed
// display number, so tests run in parallel.

// A private X server: Xvfb on a display number it picks itself (-displayfd), stopped with the
// object.
class XvfbServer
{
public:
    struct Options
    {
        int32_t width = 1920;
        int32_t height = 1080;
        bool sharedMemory = true; // false starts it without MIT-SHM
        // false: a key held down does not repeat (not for a minute). A tap sent through XTest
        // is a press and a release from a tool that a loaded machine may keep off the processor
        // between the two, and the server then repeats the key as if it were held.
        bool keyRepeat = true;
    };
    XvfbServer();
    explicit XvfbServer(const Options& options);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool IsRunning() const { return pid_ > 0 && !display_.empty(); }
    // ":N"
    const std::string& Display() const { return display_; }
    // Why it did not start.
    const std::string& Failure() const { return failure_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

struct XRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const XRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

struct XColour
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const XColour& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const XColour& o) const { return !(*this == o); }
};

// A client connection to a test's X server.
class XSession
{
public:
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool IsOpen() const { return display_ != nullptr; }

    // Top-level windows (children of the root), bottom of the stack first.
    std::vector<uint64_t> TopLevelWindows();
    // The mapped top-level windows whose title is the text, bottom of the stack first.
    std::vector<uint64_t> WindowsNamed(const std::string& title);
    // Waits until that many mapped windows carry the title; them, bottom first, or fewer.
    std::vector<uint64_t> WaitForWindows(const std::string& title, size_t count, int32_t limitMs = 20000);
    bool IsMapped(uint64_t window);
    // The window's client area in root coordinates.
    bool Geometry(uint64_t window, XRect& rect);
    // The window's pixels at a point of its own, or of the whole screen.
    bool WindowPixel(uint64_t window, int32_t x, int32_t y, XColour& colour);
    bool ScreenPixel(int32_t x, int32_t y, XColour& colour);
    bool ScreenPixels(const XRect& area, std::vector<XColour>& pixels);
    // A rectangle of the screen as the bytes R, G, B of each pixel, row by row (a picture file's).
    bool ScreenBytes(const XRect& area, std::string& bytes);
    // A rectangle of the window's pixels, rows of R, G, B.
    bool WindowPixels(uint64_t window, const XRect& area, std::vector<XColour>& pixels);
    // Waits until the window's pixel has the colour; false after the limit.
    bool WaitForPixel(uint64_t window, int32_t x, int32_t y, const XColour& colour, int32_t limitMs = 20000);

    // Input through XTest, in root coordinates.
    void MovePointer(int32_t x, int32_t y);
    void Button(int32_t button, bool down);
    void Click(int32_t button);
    // A key by its keysym's name ("Right", "Return"), pressed or released; false when the
    // keyboard has no key for it.
    bool Key(const char* keysymName, bool down);
    // Gives the window the keyboard's focus (as a window manager does on a click).
    void Focus(uint64_t window);
    // A window manager's close request (WM_DELETE_WINDOW).
    void SendClose(uint64_t window);
    // Maps a window of its own over the area and takes it away again (an uncover for what lay
    // beneath).
    uint64_t CoverWith(const XRect& area);
    void Uncover(uint64_t cover);
    void Sync();
    // Puts each keysym on a keycode of its own that was empty, for the life of the server, so
    // that typing it needs no passing change of the keyboard map (which a loaded client can
    // read after the change is undone, losing the character).
    bool BindKeysyms(const std::vector<uint64_t>& keysyms);

private:
    void* display_ = nullptr; // Display*
};

// Runs a program to its end with DISPLAY set to the server's (and the other variables given,
// "NAME=value"), feeding it input when given; its exit status (-1 when it could not run, or did
// not end within the limit and was killed) and its standard output.
int32_t RunOnDisplay(const std::string& display, const std::vector<std::string>& arguments, std::string* output = nullptr,
                     const std::string* input = nullptr, const std::vector<std::string>& variables = {},
                     int32_t limitMs = 120000);

// Starts a program in the background with its environment replaced by the variables given on
// top of this process's (a variable "NAME=" without value removes NAME). Its pid, or -1.
pid_t StartWithEnvironment(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
                           const std::string& errorPath = std::string());
// Waits for a child's end, at most the limit; its wait status, or -1 (after killing it) when it
// did not end.
int32_t WaitForExit(pid_t pid, int32_t limitMs = 60000);

// A program running in the background for one test, with a pipe to its standard input; killed
// with the object when it has not ended.
class BackgroundProgram
{
public:
    BackgroundProgram() = default;
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // Variables as for StartWithEnvironment.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& variables);
    // Writes a line to its standard input.
    bool Say(const std::string& line);
    // Ends its standard input.
    void CloseInput();
    void Signal(int signalNumber);
    // Its wait status, or -1 (after killing it) when it did not end in time.
    int32_t WaitForExit(int32_t limitMs = 60000);
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Waits until the file holds the text; false after the limit.
bool WaitForFileText(const std::string& path, const std::string& text, int32_t limitMs = 20000);
