/*
 * Finds SANE scanners and drives their scans for the user-interface thread. Scanner lists devices
 * on a detached thread and keeps one ScannerSource per device name across listings. A source opens
 * its device, on a helper thread when the library lock is busy, and is then enabled either through
 * a SourceDialog or straight into StartTransfer, which reads pages on a worker thread. Each page
 * is posted back to the user-interface thread and handed out through Scanner::Acquired, while the
 * worker blocks until it gets an answer or an abort. Library calls other than sane_cancel go
 * through the library's lock, and the answer handshake uses answerLock and answerReady.
 */
#include "Scanner.h"

#include "SaneImage.h"
#include "SaneLibrary.h"
#include "SourceDialog.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

QString ScannerProductName(const char *model, const char *deviceName)
{
    // The model is preferred; a blank or missing model falls back to the device name. Either one
    // is cut to 32 characters.
    QString name = QString::fromLocal8Bit(model ? model : "").trimmed();
    if (name.isEmpty())
        name = QString::fromLocal8Bit(deviceName ? deviceName : "");
    return name.left(32);
}

// ---------------------------------------------------------------------------------------------
// Scanner

Scanner::Scanner(QObject *parent) : QObject(parent) {}

Scanner::~Scanner()
{
    // Clearing the owner under the link's lock stops a listing thread that is still running from
    // posting to this object.
    if (listerLink) {
        QMutexLocker guard(&listerLink->lock);
        listerLink->owner = nullptr;
    }
    // Sources first: they close their devices while the library is still initialised.
    const QList<ScannerSource *> listed = std::exchange(sources, {}); // each one unlists itself
    qDeleteAll(listed);
    // Sources that left the list while they still had work were kept as children, marked detached,
    // and are deleted here too.
    const auto children = findChildren<ScannerSource *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

bool Scanner::LoadLibrary()
{
    // A library that has loaded is kept. A failed load leaves libraryError set and may be tried
    // again.
    if (lib)
        return true;
    libraryError.clear();
    lib = SaneLibrary::Load(libraryError);
    return lib != nullptr;
}

void Scanner::OpenSourceManager()
{
    // Listing starts only once the library is loaded, and a second call does nothing.
    if (!lib || managerOpen)
        return;
    managerOpen = true;
    RefreshSources();
}

void Scanner::RefreshSources()
{
    if (!managerOpen)
        return;
    // Requests made during a listing are merged into a single further listing after it ends.
    if (listing) {
        listAgain = true;
        return;
    }
    listing = true;
    if (!listerLink) {
        listerLink = std::make_shared<ListerLink>();
        listerLink->owner = this;
    }
    // Detached: nothing waits for it, not even the end of the process.
    std::thread([link = listerLink, library = lib] {
        QList<Found> found;
        {
            QMutexLocker guard(&library->lock);
            const SANE_Device **list = nullptr;
            // Passing SANE_FALSE for local_only asks for network devices as well as local ones.
            if (library->get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list) {
                for (const SANE_Device **d = list; *d; ++d)
                    found.append({QString::fromLocal8Bit((*d)->name), ScannerProductName((*d)->model, (*d)->name),
                                  QString::fromLocal8Bit((*d)->vendor)});
            }
        }
        // Posted under the link's lock: the Scanner cannot go between the test and the posting, and
        // a call posted to it before it goes is dropped with it.
        QMutexLocker guard(&link->lock);
        if (Scanner *owner = link->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, found] {
                    // This runs on the Scanner's thread, so listing, sources and listAgain are
                    // changed there.
                    owner->listing = false;
                    owner->takeSources(found);
                    if (std::exchange(owner->listAgain, false))
                        owner->RefreshSources();
                    // SourcesListed comes after any follow-up listing has been started, so a
                    // listener sees the new list while another listing may already be running.
                    emit owner->SourcesListed();
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

void Scanner::takeSources(const QList<Found> &found)
{
    // Sources are matched by device name: a device seen before keeps its object, open handle and
    // settings, and only new names get a new ScannerSource.
    QList<ScannerSource *> previous = sources;
    sources.clear();
    for (const Found &f : found) {
        ScannerSource *source = nullptr;
        for (ScannerSource *s : previous) {
            if (s->deviceName == f.name) {
                source = s;
                break;
            }
        }
        if (source)
            previous.removeOne(source);
        else
            source = new ScannerSource(this, lib, f.name, f.product, f.vendor);
        sources.append(source);
    }
    for (ScannerSource *gone : previous) {
        // A source still enabled, transferring or opening is marked detached. It deletes itself
        // when opened, DisableSource or finishTransfer finds it idle.
        if (gone->enabled || gone->running || gone->opener)
            gone->detached = true; // finishes its transfer first
        else
            delete gone;
    }
}

QString Scanner::ProductName(int index) const
{
    ScannerSource *source = Source(index);
    return source ? source->productName : QString();
}

ScannerSource *Scanner::Source(int index) const
{
    // An index out of range gives null, which ProductName relies on.
    return index >= 0 && index < sources.size() ? sources.at(index) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// ScanOption

int ScanOption::ValueCount() const
{
    // Word-typed options hold size / sizeof(SANE_Word) values: a 16-byte int option holds 4, and a
    // size under one word still counts as 1.
    if (type == SANE_TYPE_INT || type == SANE_TYPE_FIXED || type == SANE_TYPE_BOOL)
        return std::max(1, size / int(sizeof(SANE_Word)));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// ScannerSource

ScannerSource::ScannerSource(Scanner *manager, std::shared_ptr<SaneLibrary> lib, const QString &deviceName,
                             const QString &productName, const QString &vendor)
    : QObject(manager), manager(manager), lib(std::move(lib)), deviceName(deviceName), productName(productName),
      vendor(vendor)
{
}

ScannerSource::~ScannerSource()
{
    // A pending open is waited for first. If it produced a handle that was never taken over, that
    // handle is closed here.
    if (opener) {
        opener->wait();
        delete opener;
        opener = nullptr;
        if (openResult) {
            QMutexLocker guard(&lib->lock);
            lib->close(openResult);
        }
    }
    if (worker) {
        // To stop the worker, the abort flag is set, the device is cancelled so a blocking read
        // returns, and waitForAnswer is woken; then the thread is waited for. The device is closed
        // only after this, so the worker never reads from a closed handle.
        abortTransfer = true;
        if (handle)
            lib->cancel(handle);
        {
            QMutexLocker guard(&answerLock);
            answerReady.wakeAll();
        }
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    delete dialog.data();
    delete progressWindow.data();
    closeDevice();
    // A detached source has already left manager->sources, so removeOne then finds nothing.
    if (manager)
        manager->sources.removeOne(this);
}

void ScannerSource::closeDevice()
{
    if (!handle)
        return;
    QMutexLocker guard(&lib->lock);
    lib->close(handle);
    handle = nullptr;
}

bool ScannerSource::OpenSource()
{
    if (handle)
        return true;
    // While the helper thread is opening, false means pending rather than failed, and lastError is
    // left as it is.
    if (opener)
        return false;
    if (!lib->lock.tryLock()) {
        // Another source's transfer (or the device listing) holds the library, maybe for
        // seconds: open without holding up the window.
        opener = QThread::create([this, name = deviceName.toLocal8Bit()] {
            QMutexLocker guard(&lib->lock);
            openStatus = lib->open(name.constData(), &openResult);
            guard.unlock();
            QMetaObject::invokeMethod(
                this, [this] { opened(); }, Qt::QueuedConnection);
        });
        opener->start();
        return false;
    }
    SANE_Handle result = nullptr;
    const SANE_Status status = lib->open(deviceName.toLocal8Bit().constData(), &result);
    // The lock is released by hand because tryLock took it, not a locker.
    lib->lock.unlock();
    if (status != SANE_STATUS_GOOD || !result) {
        lastError = lib->StatusText(status);
        return false;
    }
    handle = result;
    return true;
}

void ScannerSource::opened()
{
    // The helper thread has already posted its last step, so this wait returns quickly and the
    // QThread can be deleted.
    opener->wait();
    delete opener;
    opener = nullptr;
    const SANE_Handle result = std::exchange(openResult, nullptr);
    const bool enable = std::exchange(enableWhenOpen, false);
    if (openStatus != SANE_STATUS_GOOD || !result) {
        lastError = lib->StatusText(openStatus);
        // An enable asked for during the open is answered with SourceDisabled when the open fails.
        if (enable)
            emit SourceDisabled();
        if (detached)
            deleteLater();
        return;
    }
    handle = result;
    // A detached source finished opening only to be deleted, and deleting it closes the handle.
    if (detached)
        deleteLater();
    else if (enable)
        EnableSource();
}

void ScannerSource::EnableSource()
{
    // Opening is still in progress: the enable is remembered and carried out by opened().
    if (!handle && opener) {
        enableWhenOpen = true;
        return;
    }
    if (!handle || enabled)
        return;
    enabled = true;
    lastError.clear();
    // With showUI, the dialog is shown and no transfer starts here; without it, the transfer
    // starts at once.
    if (showUI) {
        // Modal to the window that is active, and shown without waiting: the page comes later.
        auto *d = new SourceDialog(this, QApplication::activeWindow());
        dialog = d;
        d->setWindowModality(Qt::ApplicationModal);
        d->show();
        return;
    }
    StartTransfer();
}

void ScannerSource::DisableSource()
{
    // Cancels an enable that is still waiting for the open, using the same signal a real disable
    // sends.
    if (enableWhenOpen) {
        enableWhenOpen = false;
        emit SourceDisabled();
        return;
    }
    if (!enabled)
        return;
    enabled = false;
    if (running)
        CancelTransfer();
    if (dialog) {
        SourceDialog *d = dialog;
        dialog = nullptr;
        d->hide();
        d->deleteLater();
    }
    emit SourceDisabled();
    // A detached source whose transfer is still running is deleted later by finishTransfer
    // instead.
    if (detached && !running)
        deleteLater();
}

bool ScannerSource::sourceIsFeeder() const
{
    // The source option's current value is matched by substring, ignoring case: "ADF Front" counts
    // as a feeder, "Flatbed" does not.
    const int index = FindOption(SANE_NAME_SCAN_SOURCE);
    if (index < 0)
        return false;
    const QString source = OptionValue(index).toString();
    for (const char *word : {"adf", "feeder", "duplex"}) {
        if (source.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void ScannerSource::StartTransfer()
{
    if (!enabled || running || !handle)
        return;
    running = true;
    // Flags left from a previous transfer are reset before the worker starts reading them.
    abortTransfer = false;
    userCancelled = false;
    lastError.clear();
    emit TransferStarted();

    // Without the dialog a small window shows the progress, unless the page comes at once.
    if (!dialog) {
        // The window appears only if the transfer is still running after 500 ms and neither a
        // dialog nor a progress window exists by then.
        QTimer::singleShot(500, this, [this] {
            if (!running || dialog || progressWindow)
                return;
            auto *w = new ScanProgressWindow(this, QApplication::activeWindow());
            progressWindow = w;
            w->show();
        });
    }

    // Asking the device about its source takes the library too: on the transfer's thread.
    worker = QThread::create([this] { readPages(sourceIsFeeder()); });
    worker->start();
}

void ScannerSource::CancelTransfer()
{
    if (!running)
        return;
    userCancelled = true;
    abortTransfer = true;
    lib->cancel(handle); // allowed from any thread while the transfer thread reads
    QMutexLocker guard(&answerLock);
    answerReady.wakeAll();
}

// The transfer thread: reads images until the receiver cancels, a flatbed has given its page or
// the feeder is empty, then ends the batch with sane_cancel.
void ScannerSource::readPages(bool feeder)
{
    QString error;
    std::vector<SANE_Byte> buffer(256 * 1024);
    // -2 is neither a percentage nor the -1 used for unknown height, so the first report is always
    // sent.
    int lastPercent = -2;
    auto reportProgress = [&](int percent) {
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { emit TransferProgress(percent); }, Qt::QueuedConnection);
    };

    // Each sheet may take several frames: a three-pass scanner sends red, green and blue as
    // separate start-and-read rounds until last_frame.
    for (int sheet = 0; !abortTransfer; ++sheet) {
        QList<SaneFrame> frames;
        bool endOfBatch = false;
        for (;;) {
            SANE_Status status;
            SaneFrame frame;
            {
                QMutexLocker guard(&lib->lock);
                status = lib->start(handle);
                if (status == SANE_STATUS_GOOD)
                    status = lib->get_parameters(handle, &frame.parameters);
            }
            if (status != SANE_STATUS_GOOD) {
                // An empty feeder after the first sheet ends the batch normally.
                if (status == SANE_STATUS_NO_DOCS && sheet > 0 && frames.isEmpty())
                    endOfBatch = true;
                else
                    error = lib->StatusText(status);
                break;
            }
            const SANE_Parameters &p = frame.parameters;
            // With unknown height (lines -1), progress is reported as -1, meaning no percentage.
            const qint64 expected = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : -1;
            if (expected > 0)
                frame.data.reserve(qsizetype(expected));
            reportProgress(expected > 0 ? 0 : -1);
            for (;;) {
                SANE_Int length = 0;
                {
                    QMutexLocker guard(&lib->lock);
                    status = lib->read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
                }
                if (status != SANE_STATUS_GOOD)
                    break;
                frame.data.append(reinterpret_cast<const char *>(buffer.data()), length);
                if (expected > 0)
                    reportProgress(int(std::min<qint64>(100, frame.data.size() * 100 / expected)));
            }
            if (status == SANE_STATUS_NO_DOCS && sheet > 0 && frames.isEmpty() && frame.data.isEmpty()) {
                endOfBatch = true; // some feeders only tell at the first read
                break;
            }
            // Only SANE_STATUS_EOF ends a frame normally; any other status becomes the error.
            if (status != SANE_STATUS_EOF) {
                error = lib->StatusText(status);
                break;
            }
            const bool last = p.last_frame;
            frames.append(std::move(frame));
            if (last)
                break;
        }
        // An abort replaces whatever error the reads reported.
        if (abortTransfer) {
            error = lib->StatusText(SANE_STATUS_CANCELLED);
            break;
        }
        if (endOfBatch || !error.isEmpty())
            break;

        // A failed conversion sets error itself and ends the loop.
        const QImage page = ImageFromSaneFrames(frames, error);
        if (page.isNull())
            break;
        const bool cancel = waitForAnswer(page);
        // A flatbed gives one page per transfer; only a feeder goes on to the next sheet.
        if (cancel || !feeder)
            break;
    }
    {
        QMutexLocker guard(&lib->lock);
        // Called once, after the loop, whatever ended it.
        lib->cancel(handle);
    }
    // A user cancel is reported as cancelled even when the loop ended for another reason.
    if (userCancelled)
        error = lib->StatusText(SANE_STATUS_CANCELLED);
    // finishTransfer waits for this worker thread, so it has to run on this object's thread rather
    // than here.
    QMetaObject::invokeMethod(
        this, [this, error] { finishTransfer(error); }, Qt::QueuedConnection);
}

// Runs on the transfer thread: hands the page to the user-interface thread and waits for the
// receiver's Cancel.
bool ScannerSource::waitForAnswer(const QImage &page)
{
    {
        // The flags are reset before posting, so the previous page's answer is not taken for this
        // one.
        QMutexLocker guard(&answerLock);
        answered = false;
        cancelAnswer = false;
    }
    QMetaObject::invokeMethod(
        this, [this, page] { deliver(page); }, Qt::QueuedConnection);
    QMutexLocker guard(&answerLock);
    // The loop guards against spurious wakeups. CancelTransfer and the destructor set
    // abortTransfer before waking, so the wait also ends on an abort.
    while (!answered && !abortTransfer)
        answerReady.wait(&answerLock);
    return cancelAnswer || abortTransfer;
}

void ScannerSource::deliver(const QImage &page)
{
    // Emitting Acquired may delete this source; the pointer then lets the guard skip the answer
    // instead of touching freed members.
    QPointer<ScannerSource> self(this);
    bool cancel = false;
    // The receiver may run long work, modal windows or raise an error: the transfer thread gets
    // its answer whatever happens.
    const auto answer = qScopeGuard([&] {
        if (!self)
            return;
        QMutexLocker guard(&answerLock);
        answered = true;
        cancelAnswer = cancel;
        answerReady.wakeAll();
    });
    if (abortTransfer)
        return; // cancelled while the page was on its way
    // cancel is passed to the receivers, and the guard hands its final value to the transfer
    // thread to stop the batch.
    emit manager->Acquired(manager, manager->IndexOf(this), page, cancel);
}

void ScannerSource::finishTransfer(const QString &error)
{
    if (worker) {
        // The worker posted this as its last step, so the wait is short.
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    running = false;
    lastError = error;
    delete progressWindow.data();
    // The failure leaves the source enabled and its dialog open.
    if (!error.isEmpty() && dialog && enabled) {
        // The operator sees why in the dialog and may try again or close it.
        emit TransferFailed(error);
        return;
    }
    if (!error.isEmpty())
        emit TransferFailed(error);
    // Otherwise the end of the transfer also ends the enable, and a detached source that is
    // already disabled is deleted.
    if (enabled)
        DisableSource();
    else if (detached)
        deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Options

QList<ScanOption> ScannerSource::Options() const
{
    QList<ScanOption> options;
    if (!handle)
        return options;
    QMutexLocker guard(&lib->lock);
    SANE_Int count = 0;
    // Option 0 holds the number of options, itself included, so the real options run from 1 to
    // count - 1.
    if (lib->control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return options;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = lib->get_option_descriptor(handle, i);
        if (!d)
            continue;
        ScanOption o;
        o.index = i;
        o.name = QByteArray(d->name ? d->name : "");
        o.title = QString::fromUtf8(d->title ? d->title : "");
        o.description = QString::fromUtf8(d->desc ? d->desc : "");
        o.type = d->type;
        o.unit = d->unit;
        o.size = d->size;
        o.capabilities = d->cap;
        o.constraint = d->constraint_type;
        const bool fixed = d->type == SANE_TYPE_FIXED;
        // FIXED words are SANE fixed point and are converted with SANE_UNFIX; INT words are taken
        // as they are.
        auto real = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            if (d->constraint.range) {
                o.minimum = real(d->constraint.range->min);
                o.maximum = real(d->constraint.range->max);
                o.quantum = real(d->constraint.range->quant);
            }
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            if (d->constraint.word_list) {
                // The first word of a word list is its length, followed by that many values.
                for (int k = 1; k <= d->constraint.word_list[0]; ++k)
                    o.words.append(real(d->constraint.word_list[k]));
            }
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            // A string list ends with a null entry.
            for (const SANE_String_Const *s = d->constraint.string_list; s && *s; ++s)
                o.strings.append(QString::fromUtf8(*s));
            break;
        default:
            break;
        }
        options.append(o);
    }
    return options;
}

int ScannerSource::FindOption(const QByteArray &name) const
{
    if (!handle)
        return -1;
    QMutexLocker guard(&lib->lock);
    SANE_Int count = 0;
    if (lib->control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    // A linear search by name under the lock, in which the first match wins.
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = lib->get_option_descriptor(handle, i);
        if (d && d->name && name == d->name)
            return i;
    }
    return -1;
}

QVariant ScannerSource::OptionValue(int index) const
{
    if (!handle || index <= 0)
        return {};
    QMutexLocker guard(&lib->lock);
    const SANE_Option_Descriptor *d = lib->get_option_descriptor(handle, index);
    // Inactive options, buttons, groups and zero-size options have no value to read.
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP ||
        d->size <= 0)
        return {};
    // The extra zero byte keeps a string that fills its whole size terminated.
    std::vector<char> value(size_t(d->size) + 1, 0);
    if (lib->control_option(handle, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    if (d->type == SANE_TYPE_STRING)
        return QString::fromUtf8(value.data());
    const int count = std::max(1, d->size / int(sizeof(SANE_Word)));
    auto word = [&](int k) {
        SANE_Word w;
        std::memcpy(&w, value.data() + k * sizeof(SANE_Word), sizeof w);
        switch (d->type) {
        case SANE_TYPE_BOOL:
            return QVariant(w != SANE_FALSE);
        case SANE_TYPE_FIXED:
            return QVariant(SANE_UNFIX(w));
        default:
            return QVariant(int(w));
        }
    };
    // An option of one word gives a single value; more words give a QVariantList, so a size 8 int
    // option gives a list of two.
    if (count == 1)
        return word(0);
    QVariantList list;
    for (int k = 0; k < count; ++k)
        list.append(word(k));
    return list;
}

bool ScannerSource::SetOptionValue(int index, const QVariant &value, int *info, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (info)
        *info = 0;
    if (!handle)
        return fail(QStringLiteral("The scanner is not open."));
    if (running)
        return fail(QStringLiteral("The scanner is busy."));
    QMutexLocker guard(&lib->lock);
    const SANE_Option_Descriptor *d = lib->get_option_descriptor(handle, index);
    if (!d)
        return fail(QStringLiteral("The scanner has no such option."));
    // The buffer holds at least one word plus a zero byte, so the word writes below and a string
    // terminator stay inside it.
    std::vector<char> buffer(size_t(std::max<SANE_Int>(d->size, sizeof(SANE_Word))) + 1, 0);
    void *data = buffer.data();
    auto toWord = [&](const QVariant &v) -> SANE_Word {
        switch (d->type) {
        case SANE_TYPE_BOOL:
            return v.toBool() ? SANE_TRUE : SANE_FALSE;
        case SANE_TYPE_FIXED:
            return SANE_FIX(v.toDouble());
        default:
            return SANE_Word(std::lround(v.toDouble()));
        }
    };
    switch (d->type) {
    case SANE_TYPE_BUTTON:
        data = nullptr;
        break;
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toString().toUtf8();
        // The text and its terminator must fit: with size 8, at most 7 bytes are accepted.
        if (text.size() >= d->size)
            return fail(QStringLiteral("The value is too long."));
        std::memcpy(buffer.data(), text.constData(), size_t(text.size()));
        break;
    }
    case SANE_TYPE_BOOL:
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        const int count = std::max(1, d->size / int(sizeof(SANE_Word)));
        const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
        for (int k = 0; k < count; ++k) {
            // Short lists repeat their last value: for 3 words, {5} gives 5, 5, 5 and {1, 2} gives
            // 1, 2, 2. An empty list reads as an empty QVariant, so every word becomes 0.
            const SANE_Word w = toWord(list.value(std::min<qsizetype>(k, list.size() - 1)));
            std::memcpy(buffer.data() + k * sizeof(SANE_Word), &w, sizeof w);
        }
        break;
    }
    default:
        return fail(QStringLiteral("The option holds no value."));
    }
    SANE_Int flags = 0;
    // flags receives the backend's info bits, such as a request to reload options, and they are
    // passed back through info.
    const SANE_Status status = lib->control_option(handle, index, SANE_ACTION_SET_VALUE, data, &flags);
    if (status != SANE_STATUS_GOOD)
        return fail(lib->StatusText(status));
    if (info)
        *info = flags;
    return true;
}

bool ScannerSource::SetOption(const QByteArray &name, const QVariant &value)
{
    const int index = FindOption(name);
    // FindOption returns -1 when nothing matches, and index 0 is the option count, so only
    // positive indexes are set.
    return index > 0 && SetOptionValue(index, value);
}

bool ScannerSource::ScanParameters(SANE_Parameters &parameters) const
{
    // Refused while a transfer runs, as SetOptionValue is.
    if (!handle || running)
        return false;
    QMutexLocker guard(&lib->lock);
    return lib->get_parameters(handle, &parameters) == SANE_STATUS_GOOD;
}
