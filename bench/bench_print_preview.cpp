// How long the custom print window takes from the click on "چاپ" until the preview window has
// painted the report, for four A4 pages scanned at 300 dpi on the shipped four-page template.
// Run by hand:
//   build/bin/bench_print_preview [runs, default 10]
#include "BenchSupport.h"
#include "app/TF_Main.h"
#include "platform/imaging/PageCodec.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/Application.h"
#include "review/TF_PrintCustom.h"

#include "ui_TF_PrintCustom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

// An A4 page scanned at 300 dpi (2480 x 3508): a printed page with the scanner grain of the other
// benchmarks, so that its JPEG is as large as a real scan's (about 1.5 MB).
QImage ScannedPage(int shift)
{
    QImage page =
        bench::PrintedPage(QStringLiteral("Tarvok dossier page, line of typed text for the benchmark; ").repeated(2),
                           40, shift)
            .convertToFormat(QImage::Format_RGB888);
    QRandomGenerator noise(1399 + shift);
    for (int y = 0; y < page.height(); ++y) {
        uchar *line = page.scanLine(y);
        for (int x = 0; x < page.width() * 3; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(noise.bounded(13)) - 6, 0, 255));
    }
    return page;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir appDir;
    qputenv("TARVOK_APP_DIR", appDir.path().toLocal8Bit());
    Application app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    AppDir = appDir.path() + u'/';
    QDir().mkpath(appDir.filePath(QStringLiteral("Report")));
    QFile::copy(QStringLiteral(TARVOK_TEMPLATES "/P4.fr3"), appDir.filePath(QStringLiteral("Report/P4.fr3")));
    TF_PrintCustom window;
    window.show();
    window.ui->RichEdit1->setPlainText(QStringLiteral("پرونده ۷ — چهار صفحه"));
    window.SelectCount = 4;
    qint64 bytes = 0;
    for (int k = 4; k >= 1; --k) {
        const QString path = appDir.filePath(QStringLiteral("7_%1.jpg").arg(k));
        const QImage page = ScannedPage(k);
        PageCodec::SaveJpeg(page, path);
        bytes += QFileInfo(path).size();
        window.ListImageFile += path + QStringLiteral("\r\n");
    }
    const QSize scan = PageCodec::DeclaredSize(ReadAll(appDir.filePath(QStringLiteral("7_1.jpg"))));
    std::printf("4 pages of %d x %d, %.2f MB of JPEG a page\n", scan.width(), scan.height(), bytes / 4 / 1e6);

    QList<double> toPainted, toShown;
    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<report::PreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        watch.stop();
        toShown << clock.nsecsElapsed() / 1e6;
        // Shown; the first paint of its pages ends the run.
        QObject::connect(preview->View(), &report::PreviewPages::painted, preview, [&, preview] {
            if (toPainted.size() < toShown.size())
                toPainted << clock.nsecsElapsed() / 1e6;
            QMetaObject::invokeMethod(preview, &QDialog::reject, Qt::QueuedConnection);
        });
    });
    for (int run = 0; run < runs; ++run) {
        watch.start();
        clock.start();
        QTest::mouseClick(window.ui->Btn_Print, Qt::LeftButton);
        if (toPainted.size() != run + 1) {
            std::fprintf(stderr, "run %d: the preview was not painted\n", run + 1);
            return 1;
        }
    }
    std::printf("click to preview shown:   median %.0f ms, best %.0f ms\n", Median(toShown),
                *std::min_element(toShown.cbegin(), toShown.cend()));
    std::printf("click to preview painted: median %.0f ms, best %.0f ms\n", Median(toPainted),
                *std::min_element(toPainted.cbegin(), toPainted.cend()));
    return 0;
}
