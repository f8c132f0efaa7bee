#include "platform/FramePresenter.h"

#include "core/Log.h"
#include "ui/draw/Surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// R, G, B, A bytes to B, G, R, X words (what a 24-bit TrueColor image of a little-endian server
// holds), a word at a time so that the compiler can vectorise the loop: this runs over every
// pixel of every presented area.
void SwapRedBlue(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t pixel;
        std::memcpy(&pixel, in + i * 4, 4);
        const uint32_t swapped = ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu) | 0xFF000000u;
        std::memcpy(out + i * 4, &swapped, 4);
    }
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

    void FreeImage()
    {
        if (image == nullptr)
            return;
        if (shmAttached)
        {
            XShmDetach(display, &shm);
            XSync(display, False);
            shmAttached = false;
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
                shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
                if (shm.shmid >= 0)
                {
                    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
                    // Marked for removal at once: it goes when both sides have let it go.
                    shmctl(shm.shmid, IPC_RMID, nullptr);
                    if (shm.shmaddr == reinterpret_cast<char*>(-1))
                        shm.shmaddr = nullptr;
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
        return true;
    }

    // Our R, G, B, A bytes into the image's pixels for the area (pixels).
    void Convert(const ClsSurface& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        const bool bgrx = std::endian::native == std::endian::little && image->bits_per_pixel == 32 &&
                          image->byte_order == LSBFirst && redShift == 16 &&
                          greenShift == 8 && blueShift == 0;
        for (int32_t row = y0; row < y1; ++row)
        {
            const uint8_t* in = frame.pixels + static_cast<ptrdiff_t>(row) * frame.stride + x0 * 4;
            auto* out = reinterpret_cast<uint8_t*>(image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line + x0 * 4);
            if (bgrx)
            {
                SwapRedBlue(in, out, x1 - x0);
                continue;
            }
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
    if (data_ == nullptr || window == 0 || frame.pixels == nullptr)
        return false;
    const int32_t s = frame.scale;
    const int32_t width = frame.right * s;
    const int32_t height = frame.bottom * s;
    ClsRect area = dirty;
    area.Intersect(ClsRect(0, 0, frame.right, frame.bottom));
    if (area.IsEmpty() || width <= 0 || height <= 0)
        return true;
    if ((width != data_->imageWidth || height != data_->imageHeight) && !data_->MakeImage(width, height))
        return false;
    const Window target = static_cast<Window>(window);
    const int32_t before = errorsSeen;
    if (data_->gc == nullptr || data_->gcWindow != target)
    {
        if (data_->gc != nullptr)
            XFreeGC(data_->display, data_->gc);
        data_->gc = XCreateGC(data_->display, target, 0, nullptr);
        data_->gcWindow = target;
    }
    const int32_t x0 = area.left * s, y0 = area.top * s, x1 = area.right * s, y1 = area.bottom * s;
    data_->Convert(frame, x0, y0, x1, y1);
    const unsigned w = static_cast<unsigned>(x1 - x0);
    const unsigned h = static_cast<unsigned>(y1 - y0);
    if (data_->shmAttached)
        XShmPutImage(data_->display, target, data_->gc, data_->image, x0, y0, x0, y0, w, h, False);
    else
        XPutImage(data_->display, target, data_->gc, data_->image, x0, y0, x0, y0, w, h);
    // The shared image is written again by the next frame: the display must have read it.
    XSync(data_->display, False);
    if (errorsSeen != before)
    {
        // The window went away or the GC with it: start afresh next time.
        if (data_->gc != nullptr)
            XFreeGC(data_->display, data_->gc);
        data_->gc = nullptr;
        data_->gcWindow = 0;
        XSync(data_->display, False);
        return false;
    }
    return true;
}
