// Page decoders: every way the program reads a JPEG or PNG page, full size and scaled, strict and
// showing damage, for the screen, and the lossless turn. The seeds hold the hostile kinds: pages
// cut short or corrupt after their start, 16-bit PNGs, and PNGs declaring gigabyte-sized chunks.
#include "platform/imaging/JpegTransform.h"
#include "platform/imaging/PageCodec.h"
#include "platform/core/Error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto quietly = [](auto &&call) {
        try {
            call();
        } catch (const Error &) {
            // a clear error is the right answer to a bad file
        }
    };
    // Giants are refused by the normal tests; here they would only spend the time on big buffers.
    const QSize declared = PageCodec::DeclaredSize(bytes);
    if (qint64(declared.width()) * declared.height() > 16'000'000)
        return 0;
    bool damaged = false;
    quietly([&] { PageCodec::KindOf(bytes); });
    quietly([&] { PageCodec::DecodePage(bytes, 1, &damaged); });
    quietly([&] { PageCodec::DecodePng(bytes); }); // chunk limits: a declared gigabyte is skipped, not held
    quietly([&] { PageCodec::DecodePageWithinBudget(bytes, true); });
    quietly([&] { PageCodec::DecodeJpegRgb32(bytes, 4); });
    quietly([&] { PageCodec::DecodePage(bytes, 8, &damaged); });
    quietly([&] { PageCodec::DecodeJpeg(bytes, 2); });
    quietly([&] { PageCodec::ReadJpegModel(bytes); });
    quietly([&] { PageCodec::DeclaredSize(bytes); });
    quietly([&] { JpegTransform::TransformOrReencode(bytes, JpegTransform::Op(size % 8)); });
    return 0;
}
