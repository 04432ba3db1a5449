/*
 * Loads the SANE library with dlopen once per process and hands out shared pointers to it. A weak
 * pointer remembers the live instance, so later callers share it while anyone holds it. When the
 * last holder lets go, the destructor runs sane_exit and closes the library, and the next Load
 * opens it again.
 */
#include "SaneLibrary.h"

#include <dlfcn.h>

namespace {

std::weak_ptr<SaneLibrary> shared;
QMutex sharedLock;

// Only the first missing symbol is named in error, so the message gives a single cause.
template <typename F> bool resolve(void *handle, const char *name, F &target, QString &error)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (!target && error.isEmpty())
        error = QStringLiteral("%1 is missing from the SANE library").arg(QString::fromLatin1(name));
    return target != nullptr;
}

} // namespace

std::shared_ptr<SaneLibrary> SaneLibrary::Load(QString &error)
{
    QMutexLocker guard(&sharedLock);
    if (auto existing = shared.lock())
        return existing;

    QByteArray path = qgetenv("TARVOK_SANE_LIBRARY");
    if (path.isEmpty())
        path = "libsane.so.1";
    std::shared_ptr<SaneLibrary> lib(new SaneLibrary);
    // RTLD_NOW makes unresolved dependencies fail here rather than at a later call.
    lib->handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) {
        const char *reason = dlerror();
        error = reason ? QString::fromLocal8Bit(reason)
                       : QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(path));
        return nullptr;
    }
    bool ok = true;
    // The results are combined with &=, so every entry point is still looked up after one is
    // missing.
    ok &= resolve(lib->handle, "sane_init", lib->init, error);
    ok &= resolve(lib->handle, "sane_exit", lib->exit, error);
    ok &= resolve(lib->handle, "sane_get_devices", lib->get_devices, error);
    ok &= resolve(lib->handle, "sane_open", lib->open, error);
    ok &= resolve(lib->handle, "sane_close", lib->close, error);
    ok &= resolve(lib->handle, "sane_get_option_descriptor", lib->get_option_descriptor, error);
    ok &= resolve(lib->handle, "sane_control_option", lib->control_option, error);
    ok &= resolve(lib->handle, "sane_get_parameters", lib->get_parameters, error);
    ok &= resolve(lib->handle, "sane_start", lib->start, error);
    ok &= resolve(lib->handle, "sane_read", lib->read, error);
    ok &= resolve(lib->handle, "sane_cancel", lib->cancel, error);
    ok &= resolve(lib->handle, "sane_strstatus", lib->strstatus, error);
    // Returning here drops lib, whose destructor closes the handle without calling sane_exit.
    if (!ok)
        return nullptr;

    SANE_Int version = 0;
    const SANE_Status status = lib->init(&version, nullptr);
    if (status != SANE_STATUS_GOOD) {
        error = QStringLiteral("sane_init failed: %1").arg(lib->StatusText(status));
        return nullptr;
    }
    lib->initialised = true;
    // The instance is stored only after sane_init succeeds, so a failed load is tried again on the
    // next call.
    shared = lib;
    return lib;
}

SaneLibrary::~SaneLibrary()
{
    // sane_exit runs only if sane_init succeeded.
    if (initialised)
        exit();
    if (handle)
        dlclose(handle);
}

QString SaneLibrary::StatusText(SANE_Status status) const
{
    if (strstatus) {
        if (const char *text = strstatus(status))
            return QString::fromLocal8Bit(text);
    }
    return QStringLiteral("SANE status %1").arg(int(status));
}
