#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

// A tiny file system (tmpfs) mounted on a fresh folder for one test, to show what a full disk
// does. Mounting needs root (or CAP_SYS_ADMIN); without it the test says why it is skipped.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (!folder.isValid()) {
            reason = QStringLiteral("no temporary folder for the mount");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tarvok-test", QFile::encodeName(folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0) {
            isMounted = true;
            return;
        }
        reason = QStringLiteral("cannot mount a small tmpfs to fill (%1; the test must run as root with the right to "
                                "mount)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallDisk()
    {
        if (isMounted)
            ::umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return isMounted; }

    // Fills the disk to its last block with a file of its own; makeRoom() removes it.
    void fill()
    {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    void makeRoom() { QFile::remove(fillerPath()); }
    QString whyNot() const { return reason; }
    QString path() const { return folder.path(); }

private:
    QString fillerPath() const { return folder.path() + QStringLiteral("/filler"); }

    QTemporaryDir folder;
    bool isMounted = false;
    QString reason;
};
