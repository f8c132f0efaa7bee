#include "platform/FramePresenter.h"

#include "core/Log.h"
#include "platform/BgrxRow.h"
#include "ui/draw/Surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <mutex>

namespace
{
// Attaches a shared segment; null when it cannot be.
void* Attach(int id, size_t bytes)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer does not follow shmat: a segment attached where a finished thread's
    // stack lay keeps that thread's accesses in its records, and the first read of the image is
    // taken for a race with them. It follows mmap, so the segment goes over a mapping made for
    // it, which the sanitizer has taken as new memory.
    void* place = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (place == MAP_FAILED)
        return nullptr;
    void* attached = shmat(id, place, SHM_REMAP);
    if (attached == reinterpret_cast<void*>(-1))
    {
        munmap(place, bytes);
        return nullptr;
    }
    return attached;
#else
    (void)bytes;
    void* attached = shmat(id, nullptr, 0);
    return attached == reinterpret_cast<void*>(-1) ? nullptr : attached;
#endif
}

// Errors of the calling thread's connection since it last looked.
thread_local int32_t errorsSeen = 0;

int OnXError(Display* display, XErrorEvent* event)
{
    ++errorsSeen;
    char text[160] = {0};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    Log("Warning X error %d (%s), request %d.%d\n", event->error_code, text, event->request_code,
        event->minor_code);
    return 0;
}

int ShiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

void InstallXErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(OnXError); });
}

class ClsFramePresenterData
{
public:
    Display* display = nullptr;
    GC gc = nullptr;
    Window gcWindow = 0;
    Visual* visual = nullptr;
    int depth = 0;
    bool shmAvailable = false;
    // The image the frame is copied into: the whole frame's size, kept while the size stays.
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    char* plainBuffer = nullptr;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    // The visual's channel positions; B, G, R, X bytes is the usual case and gets a fast path.
    int redShift = 16;
    int greenShift = 8;
    int blueShift = 0;
    ClsBgrxPath bgrxPath = FastestBgrxPath();
    // The image holds what the window shows, except in this area (pixels): a new image, another
    // window, an uncovered part of the window, a transfer that failed. Elsewhere an area whose
    // pixels did not change since they were last shown is not sent again.
    ClsRect stale;
    // The event that tells a shared-memory transfer was read, and how many sent are not yet
    // told. Plain transfers carry their pixels and are waited for as they go.
    int completionType = -1;
    int32_t unread = 0;
    // The connection's errors when the transfers not yet taken went out.
    int32_t errorsBefore = 0;

    // Takes the completions already read from the connection.
    void TakeCompletions()
    {
        XEvent event;
        while (unread > 0 && XQLength(display) > 0)
        {
            XNextEvent(display, &event);
            if (event.type == completionType)
                --unread;
        }
    }

    // A transfer refused since they went out: the window may lack any part sent, so all of it
    // goes with the next frame, through a GC made afresh (the window or the GC may be gone).
    bool Refused()
    {
        if (errorsSeen == errorsBefore)
            return false;
        errorsBefore = errorsSeen;
        if (gc != nullptr)
            XFreeGC(display, gc);
        gc = nullptr;
        gcWindow = 0;
        stale = ClsRect(0, 0, imageWidth, imageHeight);
        return true;
    }

    // Before the image is written again: the display must have read it. Mostly it has, and
    // told so, by the time the next frame is drawn; a round trip settles it otherwise.
    void AwaitRead()
    {
        if (unread == 0)
            return;
        XEventsQueued(display, QueuedAfterReading);
        TakeCompletions();
        if (unread == 0)
            return;
        XSync(display, False);
        unread = 0;
        TakeCompletions();
    }

    // Whether the display has taken every transfer (see ClsFramePresenter::Finish). False (the
    // image must not be written yet) only without wait.
    bool Finish(bool wait)
    {
        if (unread > 0 && !wait)
        {
            // What the display has answered meanwhile, read without waiting.
            XEventsQueued(display, QueuedAfterReading);
            TakeCompletions();
        }
        if (unread > 0 && (wait || errorsSeen != errorsBefore))
        {
            // Every request before the round trip is done, a refused one (which tells nothing
            // else) as much as the rest.
            XSync(display, False);
            unread = 0;
            TakeCompletions();
        }
        if (unread > 0)
            return false;
        // Whatever else arrived (nothing else is asked for on this connection).
        XEvent event;
        while (XQLength(display) > 0)
            XNextEvent(display, &event);
        Refused();
        return true;
    }

    bool IsBgrx() const
    {
        return std::endian::native == std::endian::little && image->bits_per_pixel == 32 &&
               image->byte_order == LSBFirst && redShift == 16 && greenShift == 8 && blueShift == 0;
    }

    void Put(Window target, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        const unsigned w = static_cast<unsigned>(x1 - x0);
        const unsigned h = static_cast<unsigned>(y1 - y0);
        if (shmAttached)
        {
            // The display says when it has read the image: until then it is not written again.
            XShmPutImage(display, target, gc, image, x0, y0, x0, y0, w, h, True);
            ++unread;
        }
        else
            XPutImage(display, target, gc, image, x0, y0, x0, y0, w, h);
    }

    // Converts the area into the image and sends what differs from what the window shows, in
    // bands of neighbouring changed rows (a press that changes one button sends that button,
    // not the frame). True when anything was sent.
    bool ConvertChanged(const ClsSurface& frame, Window target, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        const int32_t count = x1 - x0;
        bool sent = false;
        int32_t bandTop = -1, bandLeft = 0, bandRight = 0;
        auto closeBand = [&](int32_t bandBottom)
        {
            if (bandTop < 0)
                return;
            Put(target, bandLeft, bandTop, bandRight, bandBottom);
            sent = true;
            bandTop = -1;
        };
        for (int32_t y = y0; y < y1; ++y)
        {
            const uint8_t* in = frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride + x0 * 4;
            auto* out = reinterpret_cast<uint8_t*>(image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line +
                                                   x0 * 4);
            int32_t first = count, end = 0;
            ConvertChangedToBgrx(bgrxPath, in, out, count, first, end);
            if (y >= stale.top && y < stale.bottom)
            {
                first = std::min(first, std::max(stale.left, x0) - x0);
                end = std::max(end, std::min(stale.right, x1) - x0);
            }
            if (first >= end)
            {
                closeBand(y);
                continue;
            }
            if (bandTop < 0)
            {
                bandTop = y;
                bandLeft = x0 + first;
                bandRight = x0 + end;
            }
            else
            {
                bandLeft = std::min(bandLeft, x0 + first);
                bandRight = std::max(bandRight, x0 + end);
            }
        }
        closeBand(y1);
        return sent;
    }

    void FreeImage()
    {
        if (image == nullptr)
            return;
        if (shmAttached)
        {
            XShmDetach(display, &shm);
            XSync(display, False);
            shmAttached = false;
            TakeCompletions();
            unread = 0;
        }
        if (shm.shmaddr != nullptr)
        {
            shmdt(shm.shmaddr);
            shm.shmaddr = nullptr;
        }
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
        std::free(plainBuffer);
        plainBuffer = nullptr;
        imageWidth = imageHeight = 0;
    }

    bool MakeImage(int32_t width, int32_t height)
    {
        FreeImage();
        if (shmAvailable)
        {
            image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
            if (image != nullptr)
            {
                const size_t bytes = static_cast<size_t>(image->bytes_per_line) * height;
                shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
                if (shm.shmid >= 0)
                {
                    shm.shmaddr = static_cast<char*>(Attach(shm.shmid, bytes));
                    // Marked for removal at once: it goes when both sides have let it go.
                    shmctl(shm.shmid, IPC_RMID, nullptr);
                }
                if (shm.shmaddr != nullptr)
                {
                    image->data = shm.shmaddr;
                    shm.readOnly = False;
                    const int32_t before = errorsSeen;
                    shmAttached = XShmAttach(display, &shm) != 0;
                    XSync(display, False);
                    if (shmAttached && errorsSeen == before)
                    {
                        imageWidth = width;
                        imageHeight = height;
                        stale = ClsRect(0, 0, width, height);
                        return true;
                    }
                    shmAttached = false;
                }
                // Shared memory is offered but does not work (another host, say): plain it is.
                Log("Warning shared memory presenting unavailable, using plain transfers\n");
                FreeImage();
                shmAvailable = false;
            }
        }
        const int32_t stride = width * 4;
        plainBuffer = static_cast<char*>(std::calloc(static_cast<size_t>(stride) * height, 1));
        if (plainBuffer == nullptr)
            return false;
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, plainBuffer,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
        if (image == nullptr)
        {
            std::free(plainBuffer);
            plainBuffer = nullptr;
            return false;
        }
        imageWidth = width;
        imageHeight = height;
        stale = ClsRect(0, 0, width, height);
        return true;
    }

    // Our R, G, B, A bytes into the image's pixels for the area (pixels), for a visual other than
    // B, G, R, X bytes.
    void Convert(const ClsSurface& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        for (int32_t row = y0; row < y1; ++row)
        {
            const uint8_t* in = frame.pixels + static_cast<ptrdiff_t>(row) * frame.stride + x0 * 4;
            for (int32_t column = x0; column < x1; ++column, in += 4)
            {
                const unsigned long pixel = (static_cast<unsigned long>(in[0]) << redShift) |
                                            (static_cast<unsigned long>(in[1]) << greenShift) |
                                            (static_cast<unsigned long>(in[2]) << blueShift);
                XPutPixel(image, column, row, pixel);
            }
        }
    }
};

ClsFramePresenter::~ClsFramePresenter()
{
    Close();
}

bool ClsFramePresenter::Open(const ClsString& displayName)
{
    Close();
    InstallXErrorHandler();
    Display* display = XOpenDisplay(displayName.IsEmpty() ? nullptr : displayName.CStr());
    if (display == nullptr)
    {
        Log("Error: ClsFramePresenter cannot open display \"%s\"\n", displayName.CStr());
        return false;
    }
    data_ = new ClsFramePresenterData;
    data_->display = display;
    const int screen = DefaultScreen(display);
    data_->visual = DefaultVisual(display, screen);
    data_->depth = DefaultDepth(display, screen);
    data_->redShift = ShiftOf(data_->visual->red_mask);
    data_->greenShift = ShiftOf(data_->visual->green_mask);
    data_->blueShift = ShiftOf(data_->visual->blue_mask);
    data_->shmAvailable = XShmQueryExtension(display) == True;
    if (data_->shmAvailable)
        data_->completionType = XShmGetEventBase(display) + ShmCompletion;
    data_->errorsBefore = errorsSeen;
    return true;
}

void ClsFramePresenter::Close()
{
    if (data_ == nullptr)
        return;
    data_->FreeImage();
    if (data_->gc != nullptr)
        XFreeGC(data_->display, data_->gc);
    XCloseDisplay(data_->display);
    delete data_;
    data_ = nullptr;
}

bool ClsFramePresenter::UsesSharedMemory() const
{
    return data_ != nullptr && data_->shmAvailable;
}

bool ClsFramePresenter::Present(uint64_t window, const ClsSurface& frame, const ClsRect& dirty)
{
    return Present(window, frame, &dirty, 1);
}

bool ClsFramePresenter::Present(uint64_t window, const ClsSurface& frame, const ClsRect* parts, int32_t count)
{
    if (!Send(window, frame, parts, count))
        return false;
    const int32_t before = data_->errorsBefore;
    Finish(true);
    return data_->errorsBefore == before;
}

bool ClsFramePresenter::Finish(bool wait)
{
    return data_ == nullptr || data_->Finish(wait);
}

bool ClsFramePresenter::Send(uint64_t window, const ClsSurface& frame, const ClsRect* parts, int32_t count)
{
    if (data_ == nullptr || window == 0 || frame.pixels == nullptr)
        return false;
    const int32_t s = frame.scale;
    const int32_t width = frame.right * s;
    const int32_t height = frame.bottom * s;
    if (width <= 0 || height <= 0)
        return true;
    // The image is written below: the display must have read what went before. A refusal
    // learnt meanwhile sends the whole frame.
    data_->AwaitRead();
    data_->Refused();
    if (width != data_->imageWidth || height != data_->imageHeight)
    {
        if (!data_->MakeImage(width, height))
            return false;
        // A new image goes whole: what failed while it was made is behind it.
        data_->errorsBefore = errorsSeen;
    }
    const Window target = static_cast<Window>(window);
    if (data_->gc == nullptr || data_->gcWindow != target)
    {
        if (data_->gc != nullptr)
            XFreeGC(data_->display, data_->gc);
        data_->gc = XCreateGC(data_->display, target, 0, nullptr);
        data_->gcWindow = target;
        data_->stale = ClsRect(0, 0, width, height);
    }
    // The frame is whole outside its dirty area too: what the window lost (a new image or
    // window, an uncovered part, a failed transfer) goes with this frame, whatever it changed.
    const ClsRect& lost = data_->stale;
    const ClsRect lostArea =
        lost.IsEmpty() ? ClsRect()
                       : ClsRect(lost.left / s, lost.top / s, (lost.right + s - 1) / s, (lost.bottom + s - 1) / s);
    bool sent = false;
    for (int32_t part = -1; part < count; ++part)
    {
        ClsRect area = part < 0 ? lostArea : parts[part];
        area.Intersect(ClsRect(0, 0, frame.right, frame.bottom));
        if (area.IsEmpty())
            continue;
        const int32_t x0 = area.left * s, y0 = area.top * s, x1 = area.right * s, y1 = area.bottom * s;
        if (data_->IsBgrx())
        {
            sent = data_->ConvertChanged(frame, target, x0, y0, x1, y1) || sent;
        }
        else
        {
            data_->Convert(frame, x0, y0, x1, y1);
            data_->Put(target, x0, y0, x1, y1);
            sent = true;
        }
        ClsRect& stale = data_->stale;
        if (stale.left >= x0 && stale.top >= y0 && stale.right <= x1 && stale.bottom <= y1)
            stale = ClsRect();
    }
    // On its way now; Finish tells when it has arrived.
    if (sent && data_->shmAttached)
        XFlush(data_->display);
    else if (sent)
        XSync(data_->display, False);
    return true;
}

void ClsFramePresenter::ForgetShown(const ClsRect& area, int32_t scale)
{
    if (data_ == nullptr)
        return;
    data_->stale.Union(ClsRect(area.left * scale, area.top * scale, area.right * scale, area.bottom * scale));
}
