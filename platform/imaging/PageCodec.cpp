#include "PageCodec.h"

#include "platform/ui/Error.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <sys/mman.h>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace PageCodec {

namespace {

// ---------------------------------------------------------------------------------------------
// libjpeg reports errors through a callback that must not return. It jumps back to the setjmp of
// the routine that drives the library; those routines keep nothing with a destructor on their own
// frame, so the jump skips no C++ clean-up. Callers turn the saved message into an Error.

struct JpegErrorManager {
    jpeg_error_mgr pub; // first, so that the library's pointer is ours too
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level)
{
    // The library pads a file that ends too early with grey and only warns; a page cut short
    // (copy interrupted, disk full) must not pass for a good one.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegFail(cinfo);
    // Other warnings and trace messages are not worth a word.
}

void useErrorManager(j_common_ptr cinfo, JpegErrorManager &err)
{
    cinfo->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
    err.pub.emit_message = jpegMessage;
    err.message[0] = '\0';
}

// Grows a malloc'd buffer that the job owns. libjpeg's own memory destination frees and replaces
// its buffer behind the caller's back, which cannot be cleaned up after an error.
struct MemoryDestination {
    jpeg_destination_mgr pub; // first, so that the library's pointer is ours too
    JOCTET *buffer = nullptr;
    size_t capacity = 0;
    size_t size = 0;
};

void initDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
    // About a quarter of a byte a pixel holds a quality-90 page; small pictures still get room.
    dest->capacity = std::max<size_t>(size_t(cinfo->image_width) * cinfo->image_height / 4, 64 * 1024);
    dest->buffer = static_cast<JOCTET *>(std::malloc(dest->capacity));
    if (!dest->buffer)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean growDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
    const size_t used = dest->capacity; // called only when the buffer is full
    auto *bigger = static_cast<JOCTET *>(std::realloc(dest->buffer, used * 2));
    if (!bigger)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    dest->buffer = bigger;
    dest->capacity = used * 2;
    dest->pub.next_output_byte = bigger + used;
    dest->pub.free_in_buffer = dest->capacity - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
    dest->size = dest->capacity - dest->pub.free_in_buffer;
}

struct EncodeJob {
    const QImage *rgb = nullptr; // Format_RGB888
    MemoryDestination dest{};
    JpegErrorManager err{};
    jpeg_compress_struct cinfo{};
};

bool runEncode(EncodeJob &job)
{
    jpeg_compress_struct *cinfo = &job.cinfo;
    useErrorManager(reinterpret_cast<j_common_ptr>(cinfo), job.err);
    if (setjmp(job.err.jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    job.dest.pub.init_destination = initDestination;
    job.dest.pub.empty_output_buffer = growDestination;
    job.dest.pub.term_destination = termDestination;
    cinfo->dest = &job.dest.pub;

    cinfo->image_width = JDIMENSION(job.rgb->width());
    cinfo->image_height = JDIMENSION(job.rgb->height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 90, TRUE); // TRUE: tables limited to baseline values
    cinfo->optimize_coding = FALSE;    // the standard Huffman tables
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = 2; // 4:2:0
    cinfo->comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
    cinfo->write_JFIF_header = TRUE;
    cinfo->JFIF_major_version = 1;
    cinfo->JFIF_minor_version = 1;
    cinfo->density_unit = 0; // no resolution: only the aspect ratio 1:1
    cinfo->X_density = 1;
    cinfo->Y_density = 1;
    cinfo->write_Adobe_marker = FALSE;

    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(job.rgb->constScanLine(int(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

// Empty when the picture was encoded into `out`, else the reason.
QString encodeJpeg(const QImage &image, QByteArray &out)
{
    if (image.isNull())
        return QStringLiteral("the picture is empty");
    const QImage rgb =
        image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return QStringLiteral("not enough memory");
    EncodeJob job;
    job.rgb = &rgb;
    const bool done = runEncode(job);
    if (done)
        out = QByteArray(reinterpret_cast<const char *>(job.dest.buffer), qsizetype(job.dest.size));
    std::free(job.dest.buffer);
    return done ? QString() : QString::fromLocal8Bit(job.err.message);
}

struct DecodeJob {
    const QByteArray *data = nullptr;
    int denominator = 1;
    QImage image;
    JpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
};

bool runDecode(DecodeJob &job)
{
    jpeg_decompress_struct *cinfo = &job.cinfo;
    useErrorManager(reinterpret_cast<j_common_ptr>(cinfo), job.err);
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(job.data->constData()),
                 static_cast<unsigned long>(job.data->size()));
    jpeg_read_header(cinfo, TRUE);
    cinfo->scale_num = 1;
    cinfo->scale_denom = unsigned(job.denominator);
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(cinfo);

    job.image = QImage(int(cinfo->output_width), int(cinfo->output_height),
                       cinfo->output_components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (job.image.isNull()) {
        std::snprintf(job.err.message, sizeof job.err.message, "not enough memory for a %u x %u picture",
                      cinfo->output_width, cinfo->output_height);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    uchar *bits = job.image.bits();
    const qsizetype stride = job.image.bytesPerLine();
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        const unsigned first = cinfo->output_scanline;
        const unsigned count = std::min(16u, cinfo->output_height - first);
        for (unsigned i = 0; i < count; ++i)
            rows[i] = bits + (first + i) * stride;
        jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

bool validDenominator(int d)
{
    return d == 1 || d == 2 || d == 4 || d == 8;
}

QString badDenominator(int d)
{
    return QStringLiteral("cannot scale a picture by 1/%1").arg(d);
}

QString decodeJpeg(const QByteArray &data, int denominator, QImage &out)
{
    if (!validDenominator(denominator))
        return badDenominator(denominator);
    if (data.isEmpty())
        return QStringLiteral("the file is empty");
    DecodeJob job;
    job.data = &data;
    job.denominator = denominator;
    if (!runDecode(job))
        return QString::fromLocal8Bit(job.err.message);
    out = std::move(job.image);
    return QString();
}

// ---------------------------------------------------------------------------------------------
// libpng's simplified API does its own setjmp and reports failures in the image's message.

QString decodePng(const QByteArray &data, QImage &out)
{
    if (data.isEmpty())
        return QStringLiteral("the file is empty");
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.constData(), size_t(data.size())))
        return QString::fromLocal8Bit(png.message);

    QImage::Format format;
    if (png.format & PNG_FORMAT_FLAG_ALPHA) {
        png.format = PNG_FORMAT_RGBA;
        format = QImage::Format_RGBA8888;
    } else if (png.format & PNG_FORMAT_FLAG_COLOR) {
        png.format = PNG_FORMAT_RGB;
        format = QImage::Format_RGB888;
    } else {
        png.format = PNG_FORMAT_GRAY;
        format = QImage::Format_Grayscale8;
    }
    QImage image(int(png.width), int(png.height), format);
    if (image.isNull()) {
        png_image_free(&png);
        return QStringLiteral("not enough memory for a %1 x %2 picture").arg(png.width).arg(png.height);
    }
    // With one byte a channel the row stride in components is the stride in bytes.
    if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        const QString reason = QString::fromLocal8Bit(png.message);
        png_image_free(&png);
        return reason;
    }
    out = std::move(image);
    return QString();
}

// Line art and grey palettes are written as grey. (QImage::isGrayscale says no for 1-bit pictures.)
bool greyPalette(const QImage &image)
{
    const QList<QRgb> table = image.colorTable();
    return !table.isEmpty() && std::all_of(table.begin(), table.end(), [](QRgb c) { return qIsGray(c); });
}

QString encodePng(const QImage &image, QByteArray &out)
{
    if (image.isNull())
        return QStringLiteral("the picture is empty");
    QImage source;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width());
    png.height = png_uint_32(image.height());
    const QImage::Format f = image.format();
    if (image.hasAlphaChannel()) {
        source = image.convertToFormat(QImage::Format_RGBA8888);
        png.format = PNG_FORMAT_RGBA;
    } else if (f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16 || greyPalette(image)) {
        source = image.convertToFormat(QImage::Format_Grayscale8);
        png.format = PNG_FORMAT_GRAY;
    } else {
        source = image.convertToFormat(QImage::Format_RGB888);
        png.format = PNG_FORMAT_RGB;
    }
    if (source.isNull())
        return QStringLiteral("not enough memory");
    const auto stride = png_int_32(source.bytesPerLine());
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, source.constBits(), stride, nullptr))
        return QString::fromLocal8Bit(png.message);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, source.constBits(), stride, nullptr))
        return QString::fromLocal8Bit(png.message);
    bytes.truncate(qsizetype(size));
    out = std::move(bytes);
    return QString();
}

// ---------------------------------------------------------------------------------------------

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, file.errorString()));
    return bytes;
}

[[noreturn]] void failRead(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot read picture %1: %2").arg(path, reason));
}

[[noreturn]] void failWrite(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot write picture %1: %2").arg(path, reason));
}


} // namespace

QByteArray EncodeJpeg(const QImage &image)
{
    QByteArray bytes;
    const QString reason = encodeJpeg(image, bytes);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot encode JPEG: %1").arg(reason));
    return bytes;
}

void SaveJpeg(const QImage &image, const QString &path)
{
    QByteArray bytes;
    const QString reason = encodeJpeg(image, bytes);
    if (!reason.isEmpty())
        failWrite(path, reason);
    WriteFile(path, bytes);
}

QImage DecodeJpeg(const QByteArray &data, int scaleDenominator)
{
    QImage image;
    const QString reason = decodeJpeg(data, scaleDenominator, image);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot decode JPEG: %1").arg(reason));
    return image;
}

QImage LoadJpeg(const QString &path, int scaleDenominator)
{
    QImage image;
    const QString reason = decodeJpeg(readFile(path), scaleDenominator, image);
    if (!reason.isEmpty())
        failRead(path, reason);
    return image;
}

QImage DecodePng(const QByteArray &data)
{
    QImage image;
    const QString reason = decodePng(data, image);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot decode PNG: %1").arg(reason));
    return image;
}

QImage LoadPng(const QString &path)
{
    QImage image;
    const QString reason = decodePng(readFile(path), image);
    if (!reason.isEmpty())
        failRead(path, reason);
    return image;
}

QByteArray EncodePng(const QImage &image)
{
    QByteArray bytes;
    const QString reason = encodePng(image, bytes);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot encode PNG: %1").arg(reason));
    return bytes;
}

void SavePng(const QImage &image, const QString &path)
{
    QByteArray bytes;
    const QString reason = encodePng(image, bytes);
    if (!reason.isEmpty())
        failWrite(path, reason);
    WriteFile(path, bytes);
}

QImage LoadPage(const QString &path, int scaleDenominator)
{
    if (!validDenominator(scaleDenominator))
        failRead(path, badDenominator(scaleDenominator));
    const QByteArray bytes = readFile(path);
    QImage image;
    QString reason;
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        reason = decodeJpeg(bytes, scaleDenominator, image);
    } else if (bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        reason = decodePng(bytes, image);
        const int d = scaleDenominator;
        if (reason.isEmpty() && d > 1)
            image = image.scaled((image.width() + d - 1) / d, (image.height() + d - 1) / d,
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        reason = bytes.isEmpty() ? QStringLiteral("the file is empty")
                                 : QStringLiteral("not a JPEG or PNG picture");
    }
    if (!reason.isEmpty())
        failRead(path, reason);
    return image;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failWrite(path, file.errorString());
    if (file.write(bytes) != bytes.size())
        failWrite(path, file.errorString());
    if (!file.commit())
        failWrite(path, file.errorString());
}

namespace {

// A page-sized picture in memory of its own, backed by huge pages where the system offers them:
// touching 35 MB of fresh small pages costs several times the decode itself.
QImage largeImage(int width, int height, QImage::Format format)
{
    const qsizetype stride = qsizetype(width) * 4;
    const size_t bytes = size_t(stride) * size_t(height);
    const size_t huge = size_t(2) << 20;
    if (width <= 0 || height <= 0 || bytes < huge)
        return QImage(width, height, format);
    const size_t length = (bytes + huge - 1) / huge * huge;
    void *memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage(width, height, format);
    madvise(memory, length, MADV_HUGEPAGE); // a hint: without it the picture is still whole
    struct Mapping {
        void *memory;
        size_t length;
    };
    return QImage(
        static_cast<uchar *>(memory), width, height, stride, format,
        [](void *info) {
            auto *mapping = static_cast<Mapping *>(info);
            munmap(mapping->memory, mapping->length);
            delete mapping;
        },
        new Mapping{memory, length});
}

struct Rgb32Job {
    const QByteArray *data = nullptr;
    QImage image;
    JpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
};

bool runDecodeRgb32(Rgb32Job &job)
{
    jpeg_decompress_struct *cinfo = &job.cinfo;
    useErrorManager(reinterpret_cast<j_common_ptr>(cinfo), job.err);
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(job.data->constData()),
                 static_cast<unsigned long>(job.data->size()));
    jpeg_read_header(cinfo, TRUE);
    const J_COLOR_SPACE in = cinfo->jpeg_color_space;
    if (in != JCS_YCbCr && in != JCS_RGB && in != JCS_GRAYSCALE) {
        std::snprintf(job.err.message, sizeof job.err.message, "colour space %d is not shown directly", int(in));
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // QImage::Format_RGB32 is 0xffRRGGBB in native order: blue, green, red, x in memory here.
    cinfo->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(cinfo);
    job.image = largeImage(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB32);
    if (job.image.isNull()) {
        std::snprintf(job.err.message, sizeof job.err.message, "not enough memory for a %u x %u picture",
                      cinfo->output_width, cinfo->output_height);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    uchar *bits = job.image.bits();
    const qsizetype stride = job.image.bytesPerLine();
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        const unsigned first = cinfo->output_scanline;
        const unsigned count = std::min(16u, cinfo->output_height - first);
        for (unsigned i = 0; i < count; ++i)
            rows[i] = bits + (first + i) * stride;
        jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

} // namespace

QImage DecodeJpegRgb32(const QByteArray &data)
{
    if (data.isEmpty())
        throw Error(QStringLiteral("Cannot decode JPEG: the file is empty"));
    Rgb32Job job;
    job.data = &data;
    if (!runDecodeRgb32(job))
        throw Error(QStringLiteral("Cannot decode JPEG: %1").arg(QString::fromLocal8Bit(job.err.message)));
    return std::move(job.image);
}

} // namespace PageCodec
