/*
 * Loads pictures from files or from bitmap bytes in memory into a TPicture, which holds one GDI
 * object at a time (bitmap, icon or enhanced metafile) together with its kind and size, and draws
 * that object into a device context. Raster files are decoded through the imaging component into
 * premultiplied 32-bit top-down DIB sections. Decoded bitmap bytes that DecodedPictures agrees to
 * keep are stored for the whole process, so later decodes of the same bytes skip the imaging
 * component. TImage is a child window that paints its picture through HandlePictureWindowMessage.
 * Two clipboard helpers read and write Unicode text, and every failure is thrown as Error through
 * Fail.
 */
#include "base/com_win.hpp"
#include "toolkit/picture_win.hpp"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdlib>
#include <cstring>

#include "base/boundary_win.hpp"
#include "base/errors.hpp"
#include "base/text.hpp"
#include "base/wide_win.hpp"
#include "base/window_object_win.hpp"
#include "iconlist/bitmap.hpp"
#include "iconlist/decoded_pictures_win.hpp"
#include "toolkit/dpi_win.hpp"

namespace tb {
namespace {

using Microsoft::WRL::ComPtr;

// Every error path in this file ends here, so callers only ever see an Error carrying one of these
// messages.
[[noreturn]] void Fail(const std::string& what) { throw Error(what); }

// A 32-bit top-down DIB section; `bits` receives its pixels.
HBITMAP CreateDib(int width, int height, int bits_per_pixel, void** bits) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, so row 0 is the top row and pixels can be copied
    // in the same order a Bitmap32 keeps them.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // Callers pass 32 for decoded pixels and 24 for ConvertTo24BitBitmap; at 24 bits GDI pads each
    // row to a multiple of four bytes.
    info.bmiHeader.biBitCount = static_cast<WORD>(bits_per_pixel);
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// A 32-bit DIB section holding the premultiplied pixels.
HBITMAP DibOfPixels(const Bitmap32& pixels) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDib(pixels.width, pixels.height, 32, &bits);
    if (bitmap == nullptr || bits == nullptr) {
        // The handle is deleted before throwing, because nothing else owns it yet.
        if (bitmap != nullptr) DeleteObject(bitmap);
        Fail("Out of system resources");
    }
    // At four bytes per pixel a 32-bit row needs no padding, so the whole vector goes in with one
    // copy.
    std::memcpy(bits, pixels.pixels.data(), pixels.pixels.size() * sizeof(std::uint32_t));
    GdiFlush();
    return bitmap;
}

// Decodes the first frame of an image through WIC into a 32-bit premultiplied DIB section;
// `pixels` (when given) receives where its pixels are.
HBITMAP DecodeWithWic(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, void** pixels = nullptr) {
    ComPtr<IWICBitmapFrameDecode> frame;
    // Only the first frame is used; any later frames of a multi-frame file are ignored.
    if (FAILED(decoder->GetFrame(0, &frame))) Fail("Bitmap image is not valid");
    ComPtr<IWICFormatConverter> converter;
    // The converter turns any source format into premultiplied BGRA, which is the layout Draw's
    // alpha blend expects, so a JPEG comes out fully opaque.
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        Fail("Bitmap image is not valid");
    }
    UINT width = 0, height = 0;
    converter->GetSize(&width, &height);
    // Empty images and any side above kMaxPictureSide are refused before a DIB is allocated.
    if (width == 0 || height == 0 || width > static_cast<UINT>(kMaxPictureSide) ||
        height > static_cast<UINT>(kMaxPictureSide)) {
        Fail("Bitmap image is not valid");
    }
    void* bits = nullptr;
    // The DIB is owned here so that a failing CopyPixels frees it. Release hands ownership to the
    // caller.
    UniqueHbitmap bitmap(CreateDib(static_cast<int>(width), static_cast<int>(height), 32, &bits));
    if (!bitmap || bits == nullptr) Fail("Out of system resources");
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits)))) {
        Fail("Bitmap image is not valid");
    }
    // This pointer is valid only as long as the returned bitmap exists.
    if (pixels != nullptr) *pixels = bits;
    return bitmap.Release();
}

// Every window shows the logo of its icon store, mostly the same one: it is decoded once a process.
DecodedPictures& DecodedBitmaps() {
    // A function-local static is built on first use and lives until the process exits, so every
    // window shares one store.
    static DecodedPictures decoded;
    return decoded;
}

HBITMAP DecodeFile(const std::wstring& path) {
    // COM stays held for the whole function, and the ComPtrs declared after it are destroyed
    // before it, so they are released while COM is still up.
    ComScope com;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)))) {
        Fail("The imaging component is not available");
    }
    ComPtr<IWICBitmapDecoder> decoder;
    // The factory picks the decoder from the file's content; the extension only decided that this
    // path is taken.
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, &decoder))) {
        Fail("Bitmap image is not valid");
    }
    return DecodeWithWic(factory.Get(), decoder.Get());
}

// Decodes a bitmap file held in memory.
HBITMAP DecodeBitmapBytes(std::string_view bytes) {
    // The length is handed to the stream as a DWORD, so anything past the positive int range is
    // refused. Empty input is refused as well.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) Fail("Bitmap image is not valid");
    // On a hit a fresh DIB is built from the stored pixels, with no COM or decoding involved.
    if (const std::optional<Bitmap32> known = DecodedBitmaps().Find(bytes)) return DibOfPixels(*known);
    ComScope com;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)))) {
        Fail("The imaging component is not available");
    }
    ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size())))) {
        Fail("Bitmap image is not valid");
    }
    // The caller checked the bitmap signature: the bitmap decoder is asked for by name. Letting the
    // factory find one by content creates every registered decoder in turn.
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(CoCreateInstance(CLSID_WICBmpDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder))) ||
        FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand))) {
        Fail("Bitmap image is not valid");
    }
    void* bits = nullptr;
    UniqueHbitmap bitmap(DecodeWithWic(factory.Get(), decoder.Get(), &bits));
    BITMAP shape = {};
    GetObjectW(bitmap.Get(), sizeof shape, &shape);
    // The DIB is top-down, so bmHeight is negative; its absolute value is the real height.
    const int width = shape.bmWidth, height = std::abs(shape.bmHeight);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Only what the store keeps is copied: a large picture costs no second buffer.
    if (DecodedPictures::Keeps(bytes.size(), count)) {
        Bitmap32 pixels(width, height);
        std::memcpy(pixels.pixels.data(), bits, count * sizeof(std::uint32_t));
        DecodedBitmaps().Keep(bytes, pixels);
    }
    return bitmap.Release();
}

std::wstring LowerExtension(const std::u16string& path) {
    // A dot that comes before the last backslash, slash or colon belongs to a folder name. For
    // example, "C:\a.b\file" gives an empty extension, while "Logo.PNG" gives ".png", dot
    // included.
    const std::size_t slash = path.find_last_of(u"\\/:");
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    std::wstring extension = ToWide(path.substr(dot));
    for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
    return extension;
}

}  // namespace

int TPicture::BitsPerPixel() const {
    // Icons, metafiles and an empty picture have no bitmap, so they report 0.
    if (!bitmap_) return 0;
    BITMAP info = {};
    GetObjectW(bitmap_.Get(), sizeof info, &info);
    return info.bmBitsPixel;
}

void TPicture::Clear() {
    bitmap_.Reset();
    icon_.Reset();
    metafile_.Reset();
    kind_ = Kind::None;
    width_ = height_ = 0;
}

void TPicture::TakeBitmap(HBITMAP bitmap) {
    // The bitmap is owned before it is checked, so an invalid handle is still freed. Clear runs
    // only after the check passes, so on failure the previous picture stays.
    UniqueHbitmap owned(bitmap);
    BITMAP info = {};
    if (!GetObjectW(bitmap, sizeof info, &info)) Fail("Bitmap image is not valid");
    Clear();
    bitmap_ = std::move(owned);
    kind_ = Kind::Bitmap;
    width_ = info.bmWidth;
    height_ = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
}

void TPicture::LoadFromFile(const std::u16string& path) {
    const std::wstring wide = ToWide(path);
    const std::wstring extension = LowerExtension(path);
    // These formats go through the same 32-bit decode, so Draw alpha-blends them just as it does
    // PNGs.
    if (extension == L".bmp" || extension == L".jpg" || extension == L".jpeg") {
        TakeBitmap(DecodeFile(wide));
        return;
    }
    if (extension == L".png") {
        // Kept with its alpha (premultiplied 32-bit), drawn blended.
        TakeBitmap(DecodeFile(wide));
        // Set after TakeBitmap, which always records Kind::Bitmap.
        kind_ = Kind::Png;
        return;
    }
    if (extension == L".ico") {
        UniqueHicon icon(static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE)));
        if (!icon) Fail("Cannot open file \"" + Utf16ToAnsi(path) + "\".");
        ICONINFO info = {};
        // These sizes are kept only if GetIconInfo fails.
        int width = 32, height = 32;
        if (GetIconInfo(icon.Get(), &info)) {
            BITMAP mask = {};
            GetObjectW(info.hbmMask, sizeof mask, &mask);
            width = mask.bmWidth;
            // An icon without a colour bitmap keeps its AND and XOR masks stacked in one bitmap,
            // so its height is half the mask's. For example, a 32x64 mask gives 32x32.
            height = info.hbmColor != nullptr ? mask.bmHeight : mask.bmHeight / 2;
            // GetIconInfo hands back bitmaps the caller must delete; otherwise each load would
            // leak two GDI objects.
            if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
            if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        }
        Clear();
        icon_ = std::move(icon);
        kind_ = Kind::Icon;
        width_ = width;
        height_ = height;
        return;
    }
    if (extension == L".emf" || extension == L".wmf") {
        HENHMETAFILE metafile = GetEnhMetaFileW(wide.c_str());
        if (metafile == nullptr) Fail("Cannot open file \"" + Utf16ToAnsi(path) + "\".");
        ENHMETAHEADER header = {};
        GetEnhMetaFileHeader(metafile, sizeof header, &header);
        Clear();
        metafile_.Reset(metafile);
        kind_ = Kind::Metafile;
        // rclBounds is inclusive, hence the +1. For example, left 0 and right 99 give a width of
        // 100.
        width_ = header.rclBounds.right - header.rclBounds.left + 1;
        height_ = header.rclBounds.bottom - header.rclBounds.top + 1;
        return;
    }
    // Any other extension, including none, is refused.
    Fail("Unknown picture file extension (" + Utf16ToAnsi(FromWide(extension)) + ")");
}

void TPicture::LoadBitmapFromBytes(std::string_view bytes) {
    // Checking the "BM" signature here is what lets DecodeBitmapBytes ask for the bitmap decoder
    // directly.
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') Fail("Bitmap image is not valid");
    TakeBitmap(DecodeBitmapBytes(bytes));
}

void TPicture::AssignPixels(const Bitmap32& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0) Fail("Bitmap image is not valid");
    TakeBitmap(DibOfPixels(pixels));
}

// Renders whatever the picture currently holds (bitmap, icon or metafile) onto white in a 24-bit
// DIB, which flattens any alpha, and then the result replaces the picture.
void TPicture::ConvertTo24BitBitmap() {
    if (Empty() || width_ <= 0 || height_ <= 0) return;
    void* bits = nullptr;
    UniqueHbitmap target(CreateDib(width_, height_, 24, &bits));
    if (!target) Fail("Out of system resources");
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    HGDIOBJ old = SelectObject(dc.Get(), target.Get());
    RECT box{0, 0, width_, height_};
    FillRect(dc.Get(), &box, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    Draw(dc.Get(), box, false);
    SelectObject(dc.Get(), old);
    // TakeBitmap releases the old objects only after Draw has finished reading them.
    TakeBitmap(target.Release());
}

void TPicture::Draw(HDC dc, const RECT& box, bool transparent, bool stretch) const {
    // Without stretch, the box only places the picture; its natural size is used. A metafile is
    // played into the whole box either way.
    const int width = stretch ? static_cast<int>(box.right - box.left) : width_;
    const int height = stretch ? static_cast<int>(box.bottom - box.top) : height_;
    switch (kind_) {
        case Kind::None:
            return;
        case Kind::Icon:
            DrawIconEx(dc, box.left, box.top, icon_.Get(), width, height, 0, nullptr, DI_NORMAL);
            return;
        case Kind::Metafile:
            PlayEnhMetaFile(dc, metafile_.Get(), &box);
            return;
        case Kind::Bitmap:
        case Kind::Png:
            break;
    }
    UniqueMemoryDc source(CreateCompatibleDC(dc));
    HGDIOBJ old = SelectObject(source.Get(), bitmap_.Get());
    // 32-bit bitmaps are premultiplied, so they are always blended per pixel and the transparent
    // flag is ignored for them.
    if (BitsPerPixel() == 32) {
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc, box.left, box.top, width, height, source.Get(), 0, 0, width_, height_, blend);
    } else if (transparent) {
        // The bottom-left pixel is taken as the colour that becomes see-through.
        const COLORREF key = GetPixel(source.Get(), 0, height_ - 1);
        GdiTransparentBlt(dc, box.left, box.top, width, height, source.Get(), 0, 0, width_, height_, key);
    } else if (width != width_ || height != height_) {
        // HALFTONE needs the brush origin reset after it is set; the previous mode is restored
        // after drawing.
        const int mode = SetStretchBltMode(dc, HALFTONE);  // averaged, not every n-th pixel
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, box.left, box.top, width, height, source.Get(), 0, 0, width_, height_, SRCCOPY);
        SetStretchBltMode(dc, mode);
    } else {
        BitBlt(dc, box.left, box.top, width_, height_, source.Get(), 0, 0, SRCCOPY);
    }
    // The bitmap is deselected before the memory DC is destroyed, so it is not left selected into
    // a deleted DC.
    SelectObject(source.Get(), old);
}

// --- TImage

void TImage::Create(HWND parent, int left, int top, int width, int height) {
    RegisterToolkitClass(L"TbToolkitImage", &TImage::ImageProc, nullptr);
    // The object is passed as the creation parameter; ImageProc finds it again through SelfOf from
    // the window, message and lparam.
    HWND window = CreateWindowExW(0, L"TbToolkitImage", nullptr, WS_CHILD | WS_VISIBLE, left, top, width, height, parent,
                                  nullptr, reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), this);
    if (window == nullptr) throw Error("Cannot create the picture control");
    Attach(window);
}

void TImage::SetDpi(int dpi) {
    // A non-positive dpi falls back to kDesignDpi.
    dpi_ = dpi > 0 ? dpi : kDesignDpi;
    PictureChanged();
}

void TImage::PictureChanged() {
    if (Handle() == nullptr) return;
    if (AutoSize && !picture_.Empty()) {
        SetWindowPos(Handle(), nullptr, 0, 0, Scaled(picture_.Width(), dpi_), Scaled(picture_.Height(), dpi_),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Erasing is requested so WM_ERASEBKGND repaints the background before the new picture is
    // drawn over it.
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TImage::SetTransparent(bool transparent) {
    transparent_ = transparent;
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

std::optional<LRESULT> HandlePictureWindowMessage(HWND window, UINT message, WPARAM wparam,
                                                  const PictureWindow& shown) {
    switch (message) {
        case WM_ERASEBKGND: {
            const auto dc = reinterpret_cast<HDC>(wparam);
            RECT box{};
            GetClientRect(window, &box);
            FillRect(dc, &box, shown.background(dc));
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT box{};
            GetClientRect(window, &box);
            shown.picture.Draw(dc, box, shown.transparent, shown.stretch);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_LBUTTONUP:
            if (shown.on_click) shown.on_click();
            return 0;
        case WM_SETCURSOR:
            // With no cursor for the number, the message is left to default processing.
            if (HCURSOR cursor = CursorForNumber(shown.cursor)) {
                SetCursor(cursor);
                return TRUE;
            }
            return std::nullopt;
        case WM_NCDESTROY:
            // The window's user data is zeroed in its last message.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

LRESULT CALLBACK TImage::ImageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return WindowBoundary([&]() -> LRESULT {
        auto* self = SelfOf<TImage>(window, message, lparam);
        if (self != nullptr) {
            // The parent's background shows through (the toolbar's, on a toolbar).
            const PictureWindow shown{self->picture_, self->transparent_, self->Cursor, self->OnClick,
                                      [](HDC) { return GetSysColorBrush(COLOR_BTNFACE); }, self->dpi_ != kDesignDpi};
            if (const auto answer = HandlePictureWindowMessage(window, message, wparam, shown)) return *answer;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    });
}

// --- clipboard

std::u16string ClipboardText() {
    // An empty string comes back when the clipboard cannot be opened or holds no Unicode text.
    if (!OpenClipboard(nullptr)) return {};
    std::u16string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = FromWide(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(HWND owner, std::u16string_view text) {
    if (!OpenClipboard(owner)) return;
    // Emptying the clipboard also makes the owner window the clipboard owner.
    EmptyClipboard();
    // One extra character leaves room for the terminating null.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (auto* chars = static_cast<wchar_t*>(GlobalLock(memory))) {
            std::memcpy(chars, text.data(), text.size() * sizeof(wchar_t));
            chars[text.size()] = L'\0';
            GlobalUnlock(memory);
            // Once SetClipboardData succeeds the system owns the memory, so it is freed here only
            // on failure.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

}  // namespace tb
