#include "PageCodec.h"

#include "platform/core/Error.h"
#include "platform/storage/DurableFile.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
    bool tolerateDamage = false; // decode what is there of a file cut short
    bool damaged = false;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level)
{
    // The library goes on past corrupt data with only a warning: it pads a file that ends too
    // early or a scan that stops before the next marker with grey, skips stray bytes, and guesses
    // past bad codes. None of these pages may pass for a good one. (An unknown JFIF revision says
    // nothing about the pixels.)
    if (level < 0 && cinfo->err->msg_code != JWRN_JFIF_MAJOR) {
        auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
        if (!err->tolerateDamage)
            jpegFail(cinfo);
        if (!err->damaged)
            (*cinfo->err->format_message)(cinfo, err->message);
        err->damaged = true;
    }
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
    const QImage *rgb = nullptr; // Format_RGB888, or Format_Grayscale8 for a grey file
    const QList<JpegMarker> *markers = nullptr;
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
    const bool grey = job.rgb->format() == QImage::Format_Grayscale8;
    cinfo->input_components = grey ? 1 : 3;
    cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 90, TRUE); // TRUE: tables limited to baseline values
    cinfo->optimize_coding = FALSE;    // the standard Huffman tables
    cinfo->dct_method = JDCT_ISLOW;
    if (grey) {
        jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    } else {
        jpeg_set_colorspace(cinfo, JCS_YCbCr);
        cinfo->comp_info[0].h_samp_factor = 2; // 4:2:0
        cinfo->comp_info[0].v_samp_factor = 2;
        for (int c = 1; c < 3; ++c) {
            cinfo->comp_info[c].h_samp_factor = 1;
            cinfo->comp_info[c].v_samp_factor = 1;
        }
    }
    cinfo->write_JFIF_header = TRUE;
    cinfo->JFIF_major_version = 1;
    cinfo->JFIF_minor_version = 1;
    cinfo->density_unit = 0; // no resolution: only the aspect ratio 1:1
    cinfo->X_density = 1;
    cinfo->Y_density = 1;
    cinfo->write_Adobe_marker = FALSE;

    jpeg_start_compress(cinfo, TRUE);
    if (job.markers)
        for (const JpegMarker &m : *job.markers)
            jpeg_write_marker(cinfo, m.marker, reinterpret_cast<const JOCTET *>(m.data.constData()),
                              unsigned(m.data.size()));
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(job.rgb->constScanLine(int(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

// Every pixel grey (red, green and blue alike)?
bool allGrey(const QImage &image)
{
    const QImage::Format f = image.format();
    if (f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16)
        return true;
    if (image.colorCount() > 0) {
        const QList<QRgb> table = image.colorTable();
        return std::all_of(table.begin(), table.end(), [](QRgb c) { return qIsGray(c); });
    }
    const QImage rgb = f == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2])
                return false;
    }
    return true;
}

// A JPEG has no alpha: what is transparent stands on white paper, as it does on screen.
QImage overWhite(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB888);
    if (flat.isNull())
        return flat;
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// Empty when the picture was encoded into `out`, else the reason. `model`, when given, is the
// file that the picture replaces.
QString encodeJpeg(const QImage &image, QByteArray &out, const JpegModel *model = nullptr)
{
    if (image.isNull())
        return QStringLiteral("the picture is empty");
    const QImage flat = image.hasAlphaChannel() ? overWhite(image) : image;
    QImage rgb;
    if (model && model->grey && allGrey(flat))
        rgb = flat.convertToFormat(QImage::Format_Grayscale8);
    else
        rgb = flat.format() == QImage::Format_RGB888 ? flat : flat.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return QStringLiteral("not enough memory");
    EncodeJob job;
    job.rgb = &rgb;
    job.markers = model ? &model->markers : nullptr;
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
    std::vector<JSAMPLE> cmykRow; // one row of four-component samples
    bool invertedCmyk = false;    // Adobe writes CMYK inverted
    JpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
};

// One decoded CMYK row into RGB: each ink darkens what the paper reflects.
void cmykToRgb(const JSAMPLE *cmyk, uchar *rgb, unsigned width, bool inverted)
{
    for (unsigned x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const int v = inverted ? cmyk[c] : 255 - cmyk[c];
            rgb[c] = uchar((v * k + 127) / 255);
        }
    }
}

void readRows(DecodeJob &job)
{
    jpeg_decompress_struct *cinfo = &job.cinfo;
    uchar *bits = job.image.bits();
    const qsizetype stride = job.image.bytesPerLine();
    if (cinfo->out_color_space == JCS_CMYK) {
        JSAMPROW row = job.cmykRow.data();
        while (cinfo->output_scanline < cinfo->output_height) {
            const unsigned y = cinfo->output_scanline;
            if (jpeg_read_scanlines(cinfo, &row, 1) == 1)
                cmykToRgb(row, bits + y * stride, cinfo->output_width, job.invertedCmyk);
        }
        return;
    }
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        const unsigned first = cinfo->output_scanline;
        const unsigned count = std::min(16u, cinfo->output_height - first);
        for (unsigned i = 0; i < count; ++i)
            rows[i] = bits + (first + i) * stride;
        jpeg_read_scanlines(cinfo, rows, count);
    }
}

// A decompressor reading `data` from memory.
void createFromMemory(j_decompress_ptr cinfo, const QByteArray &data)
{
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
}

// Kept out of the decoding jobs, whose frames a long jump may leave: the text has a destructor.
// Called once the output size is known (jpeg_calc_output_dimensions): the budget is on what is
// decoded, at the scale asked for.
bool withinBudget(j_decompress_ptr cinfo, JpegErrorManager &err)
{
    const QString tooBig = CheckPixelBudget(cinfo->output_width, cinfo->output_height);
    if (tooBig.isEmpty())
        return true;
    const QString declared = CheckPixelBudget(cinfo->image_width, cinfo->image_height);
    const QString reason = declared.isEmpty() ? tooBig : declared;
    std::snprintf(err.message, sizeof err.message, "%s", reason.toLocal8Bit().constData());
    return false;
}

// Whether the data after the header can hold the blocks the frame declares. Every block of a
// Huffman-coded file costs at least one bit (its DC code), so a few hundred bytes that declare
// billions of pixels are refused before the picture is allocated, at any scale. Arithmetic
// coding has no such floor.
bool plausibleLength(j_decompress_ptr cinfo, JpegErrorManager &err)
{
    if (cinfo->arith_code)
        return true;
    double blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        blocks += double(cinfo->comp_info[c].width_in_blocks) * double(cinfo->comp_info[c].height_in_blocks);
    if (double(cinfo->src->bytes_in_buffer) * 8 >= blocks)
        return true;
    std::snprintf(err.message, sizeof err.message, "the file is too short for the %u x %u pixels it declares",
                  cinfo->image_width, cinfo->image_height);
    return false;
}

bool runDecode(DecodeJob &job)
{
    jpeg_decompress_struct *cinfo = &job.cinfo;
    useErrorManager(reinterpret_cast<j_common_ptr>(cinfo), job.err);
    if (setjmp(job.err.jump)) {
        // A file that breaks off after some rows keeps them, the rest grey, when damage is shown.
        const unsigned done = job.image.isNull() ? 0 : cinfo->output_scanline;
        const bool keep = job.err.tolerateDamage && done > 0;
        if (keep) {
            for (int y = int(done); y < job.image.height(); ++y)
                std::memset(job.image.scanLine(y), 0x80, size_t(job.image.bytesPerLine()));
            job.err.damaged = true;
        } else {
            job.image = QImage();
        }
        jpeg_destroy_decompress(cinfo);
        return keep;
    }
    createFromMemory(cinfo, *job.data);
    cinfo->mem->max_memory_to_use = MaxDecoderMemory;
    jpeg_read_header(cinfo, TRUE);
    cinfo->scale_num = 1;
    cinfo->scale_denom = unsigned(job.denominator);
    jpeg_calc_output_dimensions(cinfo);
    if (!withinBudget(cinfo, job.err) || !plausibleLength(cinfo, job.err)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK; // the library turns YCCK into CMYK; RGB is ours
        job.invertedCmyk = cinfo->saw_Adobe_marker;
        break;
    default:
        cinfo->out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(cinfo);

    job.image = QImage(int(cinfo->output_width), int(cinfo->output_height),
                       cinfo->output_components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (job.image.isNull()) {
        std::snprintf(job.err.message, sizeof job.err.message, "not enough memory for a %u x %u picture",
                      cinfo->output_width, cinfo->output_height);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    if (cinfo->out_color_space == JCS_CMYK)
        job.cmykRow.resize(size_t(cinfo->output_width) * 4);
    readRows(job);
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

// The markers a rewrite keeps, read from the header.
struct ModelJob {
    const QByteArray *data = nullptr;
    JpegModel model;
    JpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
};

bool startsWith(const jpeg_saved_marker_ptr m, const char *tag, unsigned length)
{
    return m->data_length >= length && std::memcmp(m->data, tag, length) == 0;
}

bool runReadModel(ModelJob &job)
{
    jpeg_decompress_struct *cinfo = &job.cinfo;
    useErrorManager(reinterpret_cast<j_common_ptr>(cinfo), job.err);
    job.err.tolerateDamage = true; // the header is all it reads: damage is the decoder's to judge
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    createFromMemory(cinfo, *job.data);
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n)
        jpeg_save_markers(cinfo, JPEG_APP0 + n, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 && startsWith(m, "JFIF\0", 5))
            continue; // the encoder writes its own
        if (m->marker == JPEG_APP0 + 14 && startsWith(m, "Adobe", 5))
            continue; // describes the old colour transform
        if (cmyk && m->marker == JPEG_APP0 + 2 && startsWith(m, "ICC_PROFILE\0", 12))
            continue; // a CMYK profile does not describe RGB samples
        job.model.markers.append(
            {int(m->marker), QByteArray(reinterpret_cast<const char *>(m->data), qsizetype(m->data_length))});
    }
    job.model.grey = cinfo->num_components == 1;
    jpeg_destroy_decompress(cinfo);
    return true;
}

// The size from a JPEG's header, without decoding.
struct HeaderJob {
    const QByteArray *data = nullptr;
    QSize size;
    JpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
};

bool runReadHeader(HeaderJob &job)
{
    jpeg_decompress_struct *cinfo = &job.cinfo;
    useErrorManager(reinterpret_cast<j_common_ptr>(cinfo), job.err);
    job.err.tolerateDamage = true; // the header is all it reads: damage is the decoder's to judge
    if (setjmp(job.err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    createFromMemory(cinfo, *job.data);
    jpeg_read_header(cinfo, TRUE);
    job.size = QSize(int(std::min<JDIMENSION>(cinfo->image_width, INT_MAX)),
                     int(std::min<JDIMENSION>(cinfo->image_height, INT_MAX)));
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

QString decodeJpeg(const QByteArray &data, int denominator, QImage &out, bool *damaged)
{
    if (!validDenominator(denominator))
        return badDenominator(denominator);
    if (data.isEmpty())
        return QStringLiteral("the file is empty");
    DecodeJob job;
    job.data = &data;
    job.denominator = denominator;
    job.err.tolerateDamage = damaged != nullptr;
    if (!runDecode(job))
        return QString::fromLocal8Bit(job.err.message);
    if (damaged)
        *damaged = job.err.damaged;
    out = std::move(job.image);
    return QString();
}

// ---------------------------------------------------------------------------------------------
// libpng's regular API reports errors through a callback that must not return; as for libjpeg, the
// routine that drives it keeps nothing with a destructor on its frame. (The simplified API is not
// used for reading: it takes 16-bit samples without a gAMA chunk for linear light and brightens
// them on the way to 8 bits.)

struct PngDecodeJob {
    const QByteArray *data = nullptr;
    size_t offset = 0;
    QImage image;
    std::vector<png_bytep> rows;
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
};

[[noreturn]] void pngFail(png_structp png, png_const_charp message)
{
    auto *job = static_cast<PngDecodeJob *>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
    // Warnings concern chunks that are skipped anyway.
}

void pngRead(png_structp png, png_bytep out, size_t length)
{
    auto *job = static_cast<PngDecodeJob *>(png_get_io_ptr(png));
    if (length > size_t(job->data->size()) - job->offset)
        png_error(png, "read beyond end of data");
    std::memcpy(out, job->data->constData() + job->offset, length);
    job->offset += length;
}

// Kept out of the decoding job, whose frame a long jump may leave: the text has a destructor.
bool withinPngBudget(png_uint_32 width, png_uint_32 height, PngDecodeJob &job)
{
    const QString tooBig = CheckPixelBudget(width, height);
    if (tooBig.isEmpty())
        return true;
    std::snprintf(job.message, sizeof job.message, "%s", tooBig.toLocal8Bit().constData());
    return false;
}

// The largest ancillary chunk the decoder will hold in memory; the ones it reads are tiny.
constexpr png_alloc_size_t MaxPngChunk = 1024 * 1024;

bool runDecodePng(PngDecodeJob &job)
{
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngFail, pngWarning);
    if (!job.png) {
        std::snprintf(job.message, sizeof job.message, "not enough memory");
        return false;
    }
    job.info = png_create_info_struct(job.png);
    if (!job.info || setjmp(png_jmpbuf(job.png))) {
        if (!job.info)
            std::snprintf(job.message, sizeof job.message, "not enough memory");
        png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
        job.image = QImage();
        return false;
    }
    png_structp png = job.png;
    png_infop info = job.info;
    png_set_read_fn(png, &job, pngRead);
    // Only the chunks that shape the pixels are read; every other one (text, suggested palettes,
    // calibration, profiles, unknown kinds) is skipped without being held, whatever size it declares.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte used[] = "gAMA\0sRGB";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, used, 2);
    png_set_chunk_malloc_max(png, MaxPngChunk);
    png_set_chunk_cache_max(png, 64);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (!withinPngBudget(width, height, job)) {
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return false;
    }
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    const bool colourful = (colour & PNG_COLOR_MASK_COLOR) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png); // 65535 -> 255, nearest: no change of tone
    if (alpha && !colourful)
        png_set_gray_to_rgb(png);
    // The tone changes only where the file says its samples are not sRGB-like.
    png_fixed_point fileGamma = 0;
    if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA_fixed(png, info, &fileGamma) && fileGamma > 0 &&
        std::abs(fileGamma - 45455) > 500) // 1/2.2, as sRGB
        png_set_gamma_fixed(png, PNG_DEFAULT_sRGB, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const QImage::Format format =
        alpha ? QImage::Format_RGBA8888 : (colourful ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    const int wanted = alpha ? 4 : (colourful ? 3 : 1);
    if (png_get_channels(png, info) != wanted || png_get_bit_depth(png, info) != 8)
        png_error(png, "unexpected sample layout");
    job.image = QImage(int(width), int(height), format);
    if (job.image.isNull()) {
        std::snprintf(job.message, sizeof job.message, "not enough memory for a %u x %u picture", width, height);
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return false;
    }
    job.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        job.rows[y] = job.image.scanLine(int(y));
    png_read_image(png, job.rows.data());
    // What follows the pixels (text, time) is not read: a file whose pixels are whole is whole.
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return true;
}

QString decodePng(const QByteArray &data, QImage &out)
{
    if (data.isEmpty())
        return QStringLiteral("the file is empty");
    PngDecodeJob job;
    job.data = &data;
    if (!runDecodePng(job))
        return QString::fromLocal8Bit(job.message);
    out = std::move(job.image);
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

QString CheckPixelBudget(qint64 width, qint64 height)
{
    if (width > 0 && height > 0 && width * height <= MaxPixels)
        return QString();
    if (width <= 0 || height <= 0)
        return QStringLiteral("the picture declares no size");
    return QStringLiteral("the picture declares %1 x %2 pixels, more than any scanner or camera makes")
        .arg(width)
        .arg(height);
}

JpegModel ReadJpegModel(const QByteArray &jpeg)
{
    if (KindOf(jpeg) != Kind::Jpeg)
        return {};
    ModelJob job;
    job.data = &jpeg;
    return runReadModel(job) ? job.model : JpegModel();
}

Kind KindOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8"))
        return Kind::Jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return Kind::Png;
    return Kind::Unknown;
}

QSize ScaledSize(const QSize &size, int d)
{
    d = std::max(d, 1);
    return QSize(int((qint64(size.width()) + d - 1) / d), int((qint64(size.height()) + d - 1) / d));
}

int ScaleCovering(const QSize &size, const QSize &target)
{
    if (size.isEmpty())
        return 1;
    for (int d : {8, 4, 2}) {
        const QSize scaled = ScaledSize(size, d);
        if (scaled.width() >= target.width() && scaled.height() >= target.height())
            return d;
    }
    return 1;
}

int ScaleWithinBudget(const QSize &size)
{
    for (int d : {1, 2, 4, 8}) {
        const QSize scaled = ScaledSize(size, d);
        if (CheckPixelBudget(scaled.width(), scaled.height()).isEmpty())
            return d;
    }
    return 0;
}

QSize DeclaredSize(const QByteArray &bytes)
{
    if (KindOf(bytes) == Kind::Jpeg) {
        HeaderJob job;
        job.data = &bytes;
        return runReadHeader(job) ? job.size : QSize();
    }
    // A PNG starts with its header chunk: width and height, big-endian, after 16 bytes.
    if (KindOf(bytes) == Kind::Png && bytes.size() >= 24 && bytes.mid(12, 4) == "IHDR") {
        const auto be32 = [&](int at) {
            return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
                   (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
        };
        return QSize(int(std::min<quint32>(be32(16), INT_MAX)), int(std::min<quint32>(be32(20), INT_MAX)));
    }
    return QSize();
}

QSize DeclaredSizeOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // The header of most pages is in their first kilobytes; a big EXIF block can push it further.
    const QByteArray head = file.read(64 * 1024);
    const QSize size = DeclaredSize(head);
    if (size.isValid() || KindOf(head) != Kind::Jpeg || file.atEnd())
        return size;
    return DeclaredSize(head + file.readAll());
}

QByteArray EncodeJpeg(const QImage &image)
{
    QByteArray bytes;
    const QString reason = encodeJpeg(image, bytes);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot encode JPEG: %1").arg(reason));
    return bytes;
}

QByteArray EncodeJpeg(const QImage &image, const JpegModel &model)
{
    QByteArray bytes;
    const QString reason = encodeJpeg(image, bytes, &model);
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

QImage DecodeJpeg(const QByteArray &data, int scaleDenominator, bool *damaged)
{
    QImage image;
    const QString reason = decodeJpeg(data, scaleDenominator, image, damaged);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot decode JPEG: %1").arg(reason));
    return image;
}

QImage LoadJpeg(const QString &path, int scaleDenominator, bool *damaged)
{
    QImage image;
    const QString reason = decodeJpeg(readFile(path), scaleDenominator, image, damaged);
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

namespace {

QString decodePage(const QByteArray &bytes, int scaleDenominator, QImage &image, bool *damaged)
{
    if (!validDenominator(scaleDenominator))
        return badDenominator(scaleDenominator);
    const Kind kind = KindOf(bytes);
    if (kind == Kind::Jpeg)
        return decodeJpeg(bytes, scaleDenominator, image, damaged);
    if (kind == Kind::Png) {
        const QString reason = decodePng(bytes, image);
        const int d = scaleDenominator;
        if (reason.isEmpty() && d > 1)
            image = image.scaled((image.width() + d - 1) / d, (image.height() + d - 1) / d, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        if (damaged)
            *damaged = false;
        return reason;
    }
    return bytes.isEmpty() ? QStringLiteral("the file is empty") : QStringLiteral("not a JPEG or PNG picture");
}

} // namespace

QImage DecodePage(const QByteArray &bytes, int scaleDenominator, bool *damaged)
{
    QImage image;
    const QString reason = decodePage(bytes, scaleDenominator, image, damaged);
    if (!reason.isEmpty())
        throw Error(QStringLiteral("Cannot decode picture: %1").arg(reason));
    return image;
}

QImage LoadPage(const QString &path, int scaleDenominator, bool *damaged)
{
    if (!validDenominator(scaleDenominator))
        failRead(path, badDenominator(scaleDenominator));
    QImage image;
    const QString reason = decodePage(readFile(path), scaleDenominator, image, damaged);
    if (!reason.isEmpty())
        failRead(path, reason);
    return image;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    try {
        DurableFile::Write(path, bytes);
    } catch (const DurableFile::WriteFailure &failure) {
        failWrite(path, failure.reason());
    }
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
    int denominator = 1;
    QImage reuse;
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
    createFromMemory(cinfo, *job.data);
    jpeg_read_header(cinfo, TRUE);
    const J_COLOR_SPACE in = cinfo->jpeg_color_space;
    if (in != JCS_YCbCr && in != JCS_RGB && in != JCS_GRAYSCALE) {
        std::snprintf(job.err.message, sizeof job.err.message, "colour space %d is not shown directly", int(in));
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = unsigned(job.denominator);
    jpeg_calc_output_dimensions(cinfo);
    if (!withinBudget(cinfo, job.err) || !plausibleLength(cinfo, job.err)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->mem->max_memory_to_use = MaxDecoderMemory;
    // QImage::Format_RGB32 is 0xffRRGGBB in native order: blue, green, red, x in memory here.
    cinfo->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(cinfo);
    const QSize size(int(cinfo->output_width), int(cinfo->output_height));
    if (job.reuse.size() == size && job.reuse.format() == QImage::Format_RGB32 && job.reuse.isDetached())
        job.image = std::move(job.reuse);
    else
        job.image = largeImage(size.width(), size.height(), QImage::Format_RGB32);
    job.reuse = QImage();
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

QImage DecodeJpegRgb32(const QByteArray &data, int scaleDenominator, QImage reuse)
{
    if (!validDenominator(scaleDenominator))
        throw Error(QStringLiteral("Cannot decode JPEG: %1").arg(badDenominator(scaleDenominator)));
    if (data.isEmpty())
        throw Error(QStringLiteral("Cannot decode JPEG: the file is empty"));
    Rgb32Job job;
    job.data = &data;
    job.denominator = scaleDenominator;
    job.reuse = std::move(reuse);
    if (!runDecodeRgb32(job))
        throw Error(QStringLiteral("Cannot decode JPEG: %1").arg(QString::fromLocal8Bit(job.err.message)));
    return std::move(job.image);
}

ScaledPage DecodePageWithinBudget(const QByteArray &bytes, bool forScreen, QImage reuse)
{
    ScaledPage page;
    page.declaredSize = DeclaredSize(bytes);
    if (KindOf(bytes) == Kind::Jpeg && page.declaredSize.isValid()) {
        page.scaleDenominator = ScaleWithinBudget(page.declaredSize);
        if (page.scaleDenominator == 0)
            throw Error(QStringLiteral("Cannot decode picture: %1")
                            .arg(CheckPixelBudget(page.declaredSize.width(), page.declaredSize.height())));
        if (forScreen) {
            try {
                page.image = DecodeJpegRgb32(bytes, page.scaleDenominator, std::move(reuse));
                return page;
            } catch (const Error &) {
                // Damaged files, CMYK and the like: the usual decode says what it can read.
            }
        }
    }
    page.image = DecodePage(bytes, page.scaleDenominator, &page.damaged);
    return page;
}

} // namespace PageCodec
