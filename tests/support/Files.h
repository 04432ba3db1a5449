#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

// A file's bytes, or nothing when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a fixture file's content; a failure fails the test that called it.
inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// When a file came to be, or its last change where the file system keeps no birth time.
inline QDateTime birthOf(const QString &path)
{
    const QFileInfo info(path);
    return info.birthTime().isValid() ? info.birthTime() : info.lastModified();
}

// The file system stamps birth times with a coarse clock: waits until a new file in `folder` gets
// a later stamp than `after`, so that creation order shows in the times.
inline void waitForClockPast(const QString &folder, const QDateTime &after)
{
    const QString probe = QDir(folder).filePath("probe");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile::remove(probe);
            QFile f(probe);
            f.open(QIODevice::WriteOnly);
            f.close();
            return birthOf(probe) > after;
        }(),
        5000);
    QFile::remove(probe);
}
