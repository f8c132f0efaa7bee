/*
 * Starts the tests' child programs and looks at and drives an X display through Xlib and XTest.
 * Every child goes through Spawn, which merges the environment and closes stray descriptors. A
 * test first creates the server, whose constructor blocks until the display number arrives through
 * a pipe, then opens a session on that display string and gives the same string to RunOnDisplay.
 * Input requests are flushed without waiting for their effect, so a test follows them with Sync or
 * one of the polling waits, which are built on WaitUntil. Children still running when their limit
 * passes are killed and reaped.
 */
#include "support/XServer.h"

#include "support/TempFolder.h"
#include "support/Wait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace
{
// The header keeps the connection as void* so that tests including it do not pull in Xlib.
Display* Dpy(void* raw)
{
    return static_cast<Display*>(raw);
}

// This process's environment with the variables given put over it.
std::vector<std::string> Environment(const std::vector<std::string>& variables)
{
    // Keyed by name, with the whole "NAME=value" text as the value, so a later entry replaces an
    // earlier one of the same name instead of standing beside it.
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            all[text.substr(0, equals)] = text;
    }
    for (const std::string& variable : variables)
    {
        // Split at the first '=', so a value may hold more of them: "A=b=c" sets A to "b=c". A
        // text without any '=' is ignored.
        size_t equals = variable.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = variable.substr(0, equals);
        // "HOME=" has its '=' at 4 and a size of 5, so HOME is removed; a variable can therefore
        // not be set to an empty value this way.
        if (equals + 1 == variable.size())
            all.erase(name);
        else
            all[name] = variable;
    }
    std::vector<std::string> list;
    for (auto& [name, text] : all)
        list.push_back(text);
    return list;
}

// The child gets what the actions give it below firstClosed (its standard streams, the
// display's pipe) and no other descriptor of the test's: one left open in a long-lived server
// kept, say, a pipe that a test waits to see closed.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
            posix_spawn_file_actions_t* actions, int firstClosed = 3)
{
    // Used when the caller has no actions of its own, since the closing below needs a list to go
    // into. A list passed in stays the caller's to destroy.
    posix_spawn_file_actions_t own;
    if (actions == nullptr)
    {
        posix_spawn_file_actions_init(&own);
        actions = &own;
    }
    // The child carries out the actions in the order they were added, so this must come after the
    // caller's dup2 and open actions, which need the descriptors it closes.
    posix_spawn_file_actions_addclosefrom_np(actions, firstClosed);
    std::vector<std::string> environment = Environment(variables);
    // These pointers, like those of argv below, point into the strings of the vectors beside them,
    // which must stay unchanged until the spawn has returned. Both lists end with a null pointer,
    // as exec requires.
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& text : copies)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, and the pid is not to be relied on then, so it is
    // set to -1 again for the callers' checks.
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    if (actions == &own)
        posix_spawn_file_actions_destroy(&own);
    return pid;
}
} // namespace

// ---------------------------------------------------------------------------------- Xvfb

XvfbServer::XvfbServer() : XvfbServer(Options())
{
}

// Leaves either a display string such as ":99" (the server wrote "99" and a newline) or a failure
// text. IsRunning tells the two apart, so a test asks it before using the display.
XvfbServer::XvfbServer(const Options& options)
{
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // write end would hide the server's end from the read below.
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        failure_ = "no pipe";
        return;
    }
    // The write end goes to the server as descriptor 3 (dup2 clears close-on-exec).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                          std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
                                          "-nolisten", "tcp", "-noreset"};
    if (!options.sharedMemory)
    {
        arguments.push_back("-extension");
        arguments.push_back("MIT-SHM");
    }
    if (!options.keyRepeat)
    {
        arguments.push_back("-ardelay");
        arguments.push_back("60000");
    }
    // Closing starts at 4 here, because descriptor 3 is the one the server writes its display
    // number to.
    pid_ = Spawn(arguments, {}, &actions, 4);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy of the write end still open, a server that died early would not show as end
    // of file, and the loop below would run its full 60 seconds.
    close(fds[1]);
    if (pid_ <= 0)
    {
        close(fds[0]);
        failure_ = "Xvfb could not be started";
        return;
    }
    std::string number;
    // A loaded machine running many servers has been seen to take over 20 s to tell the display;
    // giving up closes the pipe, and the server then fails to write its number and ends.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        // Waits in slices of 200 ms so that the deadline is looked at again even when the server
        // writes nothing.
        pollfd entry{fds[0], POLLIN, 0};
        if (poll(&entry, 1, 200) <= 0)
            continue;
        char c = 0;
        ssize_t got = read(fds[0], &c, 1);
        // Zero means that the server closed its end, usually by ending before it told a number.
        if (got <= 0)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        failure_ = "Xvfb did not tell its display";
        // The server may still be alive but too slow, so it is ended and reaped here. Clearing the
        // pid then keeps the destructor from signalling a process number that may belong to
        // another program by then.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (pid_ > 0)
    {
        // SIGTERM lets the server remove its lock file and socket; WaitForExit resorts to SIGKILL
        // after ten seconds.
        kill(pid_, SIGTERM);
        if (WaitForExit(pid_, 10000) == -1)
            waitpid(pid_, nullptr, WNOHANG);
    }
}

// ---------------------------------------------------------------------------- the session

namespace
{
// A window may go between the moment it is listed and the moment it is asked about (the passing
// windows of another program's dialog): the request fails and its caller sees that, where Xlib's
// own handler would end the whole test program, leaving what it started running.
int GoneWindowsFail(Display* display, XErrorEvent* error)
{
    // Other errors are printed but do not stop the test either: Xlib ignores the return value, and
    // coming back at all is what lets the program go on.
    if (error->error_code != BadWindow && error->error_code != BadDrawable)
    {
        char text[256] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error %s (request %d)\n", text, error->request_code);
    }
    return 0;
}
} // namespace

XSession::XSession(const std::string& display)
{
    // The handler belongs to the whole process, not to this connection, so it stays in place after
    // the session is gone. A lost connection does not come here; Xlib has a separate handler for
    // that.
    XSetErrorHandler(GoneWindowsFail);
    display_ = XOpenDisplay(display.c_str());
}

XSession::~XSession()
{
    if (display_ != nullptr)
        XCloseDisplay(Dpy(display_));
}

std::vector<uint64_t> XSession::TopLevelWindows()
{
    std::vector<uint64_t> list;
    if (display_ == nullptr)
        return list;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The list is a snapshot: a window in it may be gone by the time the caller asks about it,
    // which the error handler above allows for.
    if (XQueryTree(Dpy(display_), DefaultRootWindow(Dpy(display_)), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            list.push_back(children[i]);
        if (children != nullptr)
            XFree(children);
    }
    return list;
}

bool XSession::IsMapped(uint64_t window)
{
    XWindowAttributes attributes;
    if (display_ == nullptr || XGetWindowAttributes(Dpy(display_), window, &attributes) == 0)
        return false;
    // IsViewable means that the window and all its ancestors are mapped; one that is mapped under
    // an unmapped parent does not count.
    return attributes.map_state == IsViewable;
}

std::vector<uint64_t> XSession::WindowsNamed(const std::string& title)
{
    std::vector<uint64_t> list;
    for (uint64_t window : TopLevelWindows())
    {
        // The name's bytes whatever its encoding (SDL sets it as UTF-8).
        XTextProperty name;
        // The property's length comes from nitems, and its memory is Xlib's, to be freed with
        // XFree whether or not the title matches.
        if (XGetWMName(Dpy(display_), window, &name) != 0 && name.value != nullptr)
        {
            std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
            // The whole title must match, not a part of it. It is compared first because IsMapped
            // costs another round trip to the server.
            if (text == title && IsMapped(window))
                list.push_back(window);
            XFree(name.value);
        }
    }
    return list;
}

std::vector<uint64_t> XSession::WaitForWindows(const std::string& title, size_t count, int32_t limitMs)
{
    // Each poll replaces the list, so the caller gets the last look: with a count of 2 and one
    // window at the limit, a list of one. It may also hold more than the count.
    std::vector<uint64_t> found;
    WaitUntil(
        [&]
        {
            found = WindowsNamed(title);
            return found.size() >= count;
        },
        limitMs);
    return found;
}

bool XSession::Geometry(uint64_t window, XRect& rect)
{
    XWindowAttributes attributes;
    if (display_ == nullptr || XGetWindowAttributes(Dpy(display_), window, &attributes) == 0)
        return false;
    int x = 0, y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which may be a window manager's
    // frame. Translating the window's corner (0, 0) gives root coordinates: a window at (4, 24) in
    // a frame at (100, 100) yields (104, 124).
    XTranslateCoordinates(Dpy(display_), window, DefaultRootWindow(Dpy(display_)), 0, 0, &x, &y, &child);
    rect = {x, y, attributes.width, attributes.height};
    return true;
}

namespace
{
// The usual 24-bit colour in 32-bit pixels of this machine's byte order, copied byte by byte.
bool IsBgrx(const XImage* image)
{
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
           image->green_mask == 0xff00 && image->blue_mask == 0xff && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// Red, green and blue from an image of 32-bit pixels (blue first). Left out of ThreadSanitizer's
// checks: the image and the pixels are this thread's own, and checked byte by byte a whole
// screen took a second and more, long enough for a script's song to move on while it waited.
__attribute__((no_sanitize("thread"))) void CopyBgrxToRgb(const XImage* image, int32_t width, int32_t height,
                                                          uint8_t* out)
{
    for (int32_t y = 0; y < height; ++y)
    {
        // Each row starts at a multiple of bytes_per_line, which may be larger than width * 4 when
        // rows are padded.
        const auto* in = reinterpret_cast<const uint8_t*>(image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line);
        for (const uint8_t* end = in + static_cast<ptrdiff_t>(width) * 4; in != end; in += 4, out += 3)
        {
            // The pixel 0x00112233 lies in memory as 33 22 11 00, so bytes 2, 1, 0 give 11 22 33.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}
} // namespace

bool XSession::WindowPixels(uint64_t window, const XRect& area, std::vector<XColour>& pixels)
{
    pixels.clear();
    if (display_ == nullptr)
        return false;
    // The area must lie within the window, and the window must be viewable; otherwise the server
    // answers with an error, the image is null and the caller gets false with no pixels.
    XImage* image = XGetImage(Dpy(display_), window, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    const size_t count = static_cast<size_t>(area.width) * static_cast<size_t>(area.height);
    const bool direct = IsBgrx(image);
    if (direct)
    {
        // The copy writes three bytes per pixel straight into the vector, which holds only while
        // the struct has no padding or further member.
        static_assert(sizeof(XColour) == 3, "a pixel is its three bytes");
        pixels.assign(count, XColour{});
        CopyBgrxToRgb(image, area.width, area.height, reinterpret_cast<uint8_t*>(pixels.data()));
    }
    else
        pixels.reserve(count);
    // The slower way for other pixel layouts, skipped when the direct copy has filled the vector.
    // XGetPixel takes care of byte order and pixel size.
    for (int32_t y = 0; !direct && y < area.height; ++y)
    {
        for (int32_t x = 0; x < area.width; ++x)
        {
            unsigned long pixel = XGetPixel(image, x, y);
            pixels.push_back({static_cast<uint8_t>((pixel & image->red_mask) >> 16),
                              static_cast<uint8_t>((pixel & image->green_mask) >> 8),
                              static_cast<uint8_t>(pixel & image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return true;
}

bool XSession::WindowPixel(uint64_t window, int32_t x, int32_t y, XColour& colour)
{
    std::vector<XColour> pixels;
    if (!WindowPixels(window, {x, y, 1, 1}, pixels) || pixels.empty())
        return false;
    colour = pixels[0];
    return true;
}

bool XSession::ScreenPixel(int32_t x, int32_t y, XColour& colour)
{
    // The null check must come first, since DefaultRootWindow reads from the display structure.
    return display_ != nullptr && WindowPixel(DefaultRootWindow(Dpy(display_)), x, y, colour);
}

bool XSession::ScreenPixels(const XRect& area, std::vector<XColour>& pixels)
{
    return display_ != nullptr && WindowPixels(DefaultRootWindow(Dpy(display_)), area, pixels);
}

bool XSession::ScreenBytes(const XRect& area, std::string& bytes)
{
    bytes.clear();
    if (display_ == nullptr)
        return false;
    XImage* image = XGetImage(Dpy(display_), DefaultRootWindow(Dpy(display_)), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes,
                              ZPixmap);
    if (image == nullptr)
        return false;
    if (!IsBgrx(image))
    {
        // The image is given back and the area fetched again through ScreenPixels, so the bytes
        // show the screen at that second, slightly later moment.
        XDestroyImage(image);
        std::vector<XColour> pixels;
        if (!ScreenPixels(area, pixels))
            return false;
        for (const XColour& c : pixels)
            bytes += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        return true;
    }
    // Filled in one go and then copied into without a check per byte: a whole screen's pixels one
    // by one took seconds in the ThreadSanitizer build, long enough for a script's song to move on
    // while it waited for its screenshot.
    bytes.assign(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 3, '\0');
    CopyBgrxToRgb(image, area.width, area.height, reinterpret_cast<uint8_t*>(bytes.data()));
    XDestroyImage(image);
    return true;
}

bool XSession::WaitForPixel(uint64_t window, int32_t x, int32_t y, const XColour& colour, int32_t limitMs)
{
    return WaitUntil(
        [&]
        {
            // A failed read counts as "not yet", so the wait may begin before the window is
            // mapped.
            XColour seen;
            return WindowPixel(window, x, y, seen) && seen == colour;
        },
        limitMs);
}

void XSession::MovePointer(int32_t x, int32_t y)
{
    if (display_ == nullptr)
        return;
    // Screen -1 means the screen the pointer is on. The flush sends the request now; without it,
    // it would sit in Xlib's buffer until a later call sent it.
    XTestFakeMotionEvent(Dpy(display_), -1, x, y, CurrentTime);
    XFlush(Dpy(display_));
}

void XSession::Button(int32_t button, bool down)
{
    if (display_ == nullptr)
        return;
    XTestFakeButtonEvent(Dpy(display_), static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XFlush(Dpy(display_));
}

// Presses at the pointer's present place, so MovePointer comes first.
void XSession::Click(int32_t button)
{
    Button(button, true);
    Button(button, false);
}

bool XSession::Key(const char* keysymName, bool down)
{
    if (display_ == nullptr)
        return false;
    const KeySym keysym = XStringToKeysym(keysymName);
    // Keycode 0 stands for "no key". The code names a key and not a shift level, so "a" and "A"
    // press the same one; the caller holds Shift for the capital.
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(Dpy(display_), keysym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(Dpy(display_), code, down ? True : False, CurrentTime);
    XFlush(Dpy(display_));
    return true;
}

void XSession::Focus(uint64_t window)
{
    if (display_ == nullptr)
        return;
    // The window must be viewable, or the server refuses the focus. If it goes away later, the
    // focus falls to whatever the pointer is over.
    XSetInputFocus(Dpy(display_), static_cast<Window>(window), RevertToPointerRoot, CurrentTime);
    XFlush(Dpy(display_));
}

void XSession::SendClose(uint64_t window)
{
    if (display_ == nullptr)
        return;
    Display* d = Dpy(display_);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. That program
    // decides what to do with it, so a test still has to wait for the window or the process to go.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

uint64_t XSession::CoverWith(const XRect& area)
{
    if (display_ == nullptr)
        return 0;
    Display* d = Dpy(display_);
    XSetWindowAttributes attributes;
    // Keeps a window manager from framing, moving or restacking the cover, so it lies exactly over
    // the area.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00FF00FF; // magenta: nothing of the program's is this colour
    Window cover = XCreateWindow(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, cover);
    // On return the server has mapped the cover, so pixels read next already show it.
    XSync(d, False);
    return cover;
}

void XSession::Uncover(uint64_t cover)
{
    if (display_ == nullptr || cover == 0)
        return;
    XDestroyWindow(Dpy(display_), cover);
    XSync(Dpy(display_), False);
}

// Looks for unused keycodes from the highest down and gives each one a keysym. False means that
// the codes ran out; those already bound stay bound.
bool XSession::BindKeysyms(const std::vector<uint64_t>& keysyms)
{
    Display* display = Dpy(display_);
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (map == nullptr)
        return false;
    size_t next = 0;
    for (int code = last; code >= first && next < keysyms.size(); --code)
    {
        // The map has perCode entries for each keycode, beginning with the first. With first 8 and
        // perCode 7, code 255 starts at entry 247 * 7 = 1729.
        const KeySym* row = map + static_cast<size_t>(code - first) * static_cast<size_t>(perCode);
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && row[i] == NoSymbol;
        if (!empty)
            continue;
        // Both levels, so that a held Shift types it too.
        KeySym both[2] = {static_cast<KeySym>(keysyms[next]), static_cast<KeySym>(keysyms[next])};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        ++next;
    }
    XFree(map);
    // The new keys are in the server's map before the caller types with them.
    XSync(display, False);
    return next == keysyms.size();
}

void XSession::Sync()
{
    // Waits until the server has handled the requests sent so far; False keeps the events already
    // queued.
    if (display_ != nullptr)
        XSync(Dpy(display_), False);
}

// ------------------------------------------------------------------------------- programs

pid_t StartWithEnvironment(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
                           const std::string& errorPath)
{
    if (errorPath.empty())
        return Spawn(arguments, variables, nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the file as its standard error. Appending keeps what earlier programs wrote
    // to the same path.
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const pid_t pid = Spawn(arguments, variables, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Gives the raw wait status, not the exit code: a program that exits with 3 gives 768. The child
// is reaped either way, so its pid must not be used afterwards.
int32_t WaitForExit(pid_t pid, int32_t limitMs)
{
    int status = -1;
    bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limitMs);
    if (!ended)
    {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
        waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

int32_t RunOnDisplay(const std::string& display, const std::vector<std::string>& arguments, std::string* output,
                     const std::string* input, const std::vector<std::string>& variables, int32_t limitMs)
{
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (input != nullptr && pipe2(in, O_CLOEXEC) != 0)
    {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output nobody reads goes nowhere: a program that leaves a child behind (xclip serving
    // the selection) must not keep the pipe open.
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<std::string> all = variables;
    // Added last, so the given display wins over a DISPLAY among the caller's variables.
    all.push_back("DISPLAY=" + display);
    pid_t pid = Spawn(arguments, all, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The read loop sees end of file when the last write end closes, so this process must not keep
    // one.
    close(out[1]);
    if (input != nullptr)
    {
        close(in[0]);
        if (pid > 0)
        {
            size_t written = 0;
            while (written < input->size())
            {
                // A pipe may take less than it is offered, so the loop goes on from what was
                // written.
                ssize_t n = write(in[1], input->data() + written, input->size() - written);
                if (n <= 0)
                    break;
                written += static_cast<size_t>(n);
            }
        }
        // Gives the program its end of input, which one that reads to the end waits for.
        close(in[1]);
    }
    if (pid <= 0)
    {
        close(out[0]);
        return -1;
    }
    // Its output until it ends, for as long as it may take to end (a search that waits for a
    // window that never comes gives up there).
    std::string text;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;)
    {
        // Worked out anew each time round, so the limit covers the whole run and not each read.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd entry{out[0], POLLIN, 0};
        if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) == 0)
            break;
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    // Handed over even when the limit was reached, so a test can show what the program had printed
    // by then.
    if (output != nullptr)
        *output = text;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // At least a second, so that a program that has just closed its output gets time to end: with
    // 40 ms left it still has 1000.
    int32_t status = WaitForExit(pid, static_cast<int32_t>(std::max<int64_t>(left.count(), 1000)));
    // Death by a signal also gives -1; status 768 gives 3.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ------------------------------------------------------------------------ background programs

BackgroundProgram::~BackgroundProgram()
{
    if (input_ >= 0)
        close(input_);
    // After WaitForExit the pid is -1, so a process already reaped is not signalled here.
    if (pid_ > 0)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool BackgroundProgram::Start(const std::vector<std::string>& arguments, const std::vector<std::string>& variables)
{
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    pid_ = Spawn(arguments, variables, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child reads from the pipe; with this end closed, a write after its end fails
    // instead of filling a pipe nobody empties.
    close(in[0]);
    input_ = in[1];
    return pid_ > 0;
}

bool BackgroundProgram::Say(const std::string& line)
{
    std::string text = line + "\n";
    // True means that the pipe took the whole line, not that the program has read it.
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void BackgroundProgram::CloseInput()
{
    if (input_ >= 0)
        close(input_);
    // Keeps the destructor from closing the descriptor twice, and makes a later Say return false.
    input_ = -1;
}

void BackgroundProgram::Signal(int signalNumber)
{
    if (pid_ > 0)
        kill(pid_, signalNumber);
}

int32_t BackgroundProgram::WaitForExit(int32_t limitMs)
{
    if (pid_ <= 0)
        return -1;
    // The leading :: picks the free function; without it the method would call itself.
    int32_t status = ::WaitForExit(pid_, limitMs);
    pid_ = -1;
    return status;
}

bool WaitForFileText(const std::string& path, const std::string& text, int32_t limitMs)
{
    // Reads the whole file again at each poll, so text that is written in pieces is found once it
    // is complete.
    return WaitUntil([&] { return ReadWholeFile(path).find(text) != std::string::npos; }, limitMs);
}
