#pragma once

#include <QMutex>
#include <QString>
#include <memory>

#include <sane/sane.h>

// The SANE library, opened at run time so that a machine without it still runs the program (the
// scanner page then has no sources). sane_init/sane_exit are process-wide, so every Scanner of
// the process shares one instance; the last one to go runs sane_exit.
class SaneLibrary {
public:
    ~SaneLibrary();

    // Loads the library named by TARVOK_SANE_LIBRARY, else libsane.so.1, and initialises it.
    // Returns nothing and sets `error` when the library or one of its entry points is missing or
    // sane_init fails.
    static std::shared_ptr<SaneLibrary> Load(QString &error);

    // SANE backends are not written to be entered from two threads at once: every call but
    // sane_cancel (which the standard allows from anywhere) is made under this lock.
    QMutex lock;

    SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback) = nullptr;
    void (*exit)() = nullptr;
    SANE_Status (*get_devices)(const SANE_Device ***, SANE_Bool) = nullptr;
    SANE_Status (*open)(SANE_String_Const, SANE_Handle *) = nullptr;
    void (*close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor *(*get_option_descriptor)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *) = nullptr;
    SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters *) = nullptr;
    SANE_Status (*start)(SANE_Handle) = nullptr;
    SANE_Status (*read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *) = nullptr;
    void (*cancel)(SANE_Handle) = nullptr;
    SANE_String_Const (*strstatus)(SANE_Status) = nullptr;

    QString StatusText(SANE_Status status) const;

private:
    SaneLibrary() = default;
    void *handle = nullptr;
    bool initialised = false;
};
