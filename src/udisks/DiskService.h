#pragma once
// The system's disk service (UDisks2 on the system bus): the drives it knows, with their file
// system, label, size and whether they can be taken out, and a read-only descriptor of one,
// handed over after the system's authority (polkit) agrees, so that a card is read without
// running this program as root.
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <string>
#include <vector>

#include "fs/DeviceList.h"
#include "io/Error.h"

// One volume as the service lists it.
struct SServiceVolume {
    SVolumeInfo volume;      // name and filePath: the device node; type, label, size (length)
    std::string objectPath;  // the service's object for the block device
};

class CDiskService {
public:
    // Whether the service answers on the system bus (it may be started on demand); `why`
    // says what is missing otherwise.
    static bool IsRunning(std::string* why = nullptr);

    // Every volume whose file system the engine reads (partitions, and whole disks that hold
    // a file system), in device order. Empty with `error` set when the service cannot be asked.
    static std::vector<SServiceVolume> Volumes(SError& error);

    // A read-only descriptor of the block device (the caller closes it), or -1 with a message
    // for the user: refused, cancelled, gone. The authority may ask the user first.
    static int OpenForBackup(const SServiceVolume& volume, SError& error);
};

// Tells when the service adds or removes a block device (a card put in or taken out).
class CDiskWatch : public QObject {
    Q_OBJECT
public:
    explicit CDiskWatch(QObject* parent = nullptr);
    // Whether the bus delivers the service's signals to this watch.
    bool IsWatching() const { return m_bWatching; }

signals:
    void DrivesChanged();

private slots:
    void OnInterfacesChanged(const QDBusObjectPath& path);
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    bool m_bWatching = false;
};
