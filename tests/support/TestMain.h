#pragma once

#include "platform/ui/Application.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Runs a Qt Test class inside the program's own application object, so that an error a handler
// does not catch reaches the error box as it does in the program.
#define TARVOK_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char **argv)                                                                                \
    {                                                                                                              \
        QTemporaryDir runtime;                                                                                     \
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |                   \
                                                  QFileDevice::ExeOwner);                                          \
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                               \
        Application app(argc, argv);                                                                               \
        Application::SetTitle(QStringLiteral("Tarvok"));                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                   \
        TestClass test;                                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }
