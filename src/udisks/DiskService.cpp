/*
 * Asks UDisks2 over the system D-Bus for its block devices and makes a sorted list of volumes from
 * them, opens one through the service, and passes on the service's change signals. Volumes gets
 * every object in one call and filters them; the object path it keeps in each entry is what
 * OpenForBackup addresses later. These calls block the calling thread until the reply or the
 * timeout. The watch's signal carries no details, so a listener has to call Volumes again to learn
 * what changed.
 */
#include "udisks/DiskService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QMap>
#include <QVariantMap>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "fs/FileSystems.h"

using InterfaceMap = QMap<QString, QVariantMap>;
using ObjectMap = QMap<QDBusObjectPath, InterfaceMap>;
// The macro takes one argument, and the comma in QMap<K, V> would split it: hence the aliases.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ObjectMap)

namespace {
const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kPartitionTable = QStringLiteral("org.freedesktop.UDisks2.PartitionTable");
// The authority may wait for the user to type a password.
constexpr int kAuthorisationTimeoutMs = 5 * 60 * 1000;
// For questions that wait for no user: a service that hangs holds the caller up for ten seconds
// per call at most.
constexpr int kQueryTimeoutMs = 10 * 1000;

// Must run before a reply is read into ObjectMap: Qt compares the reply's signature with the
// registered type, and an unregistered one makes the reply invalid.
void RegisterTypes()
{
    // A local static is initialised once, even when several threads arrive together.
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ObjectMap>();
        return true;
    }();
    (void)registered;
}

// A device node as the service sends it: bytes with a terminating zero.
std::string NodeText(const QVariant& value)
{
    // For "/dev/sdb1" ten bytes arrive, the zero at index 9, and nine are kept. A property that is
    // absent gives an empty text, which Volumes tests for.
    QByteArray bytes = value.toByteArray();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return bytes.toStdString();
}

// One sign is enough. The bus counts too, because a USB disk with a fixed medium need not set
// either flag. An empty map, as for a device without a drive, gives false.
bool IsRemovableDrive(const QVariantMap& drive)
{
    const QString bus = drive.value(QStringLiteral("ConnectionBus")).toString();
    return drive.value(QStringLiteral("Removable")).toBool() ||
           drive.value(QStringLiteral("MediaRemovable")).toBool() || bus == QLatin1String("usb") ||
           bus == QLatin1String("sdio");
}

// The service's error for a call, in words for the user.
std::string ExplainError(const QDBusError& error, const std::string& device)
{
    // Names are compared by their ending, so ".NotAuthorized" does not also match
    // ".NotAuthorizedDismissed".
    const QString name = error.name();
    if (name.endsWith(QLatin1String(".NotAuthorizedDismissed")))
        return device + ": opening the drive was cancelled";
    if (name.endsWith(QLatin1String(".NotAuthorized")) || name.endsWith(QLatin1String(".NotAuthorizedCanObtain")))
        return device + ": the system did not allow this user to read the drive";
    // Qt may report a call whose time ran out as NoReply, so both types mean the same here. A
    // password prompt left unanswered for five minutes ends up here.
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
        return device + ": the disk service did not answer in time";
    return device + ": the disk service could not open the drive (" + error.message().toStdString() + ")";
}
}  // namespace

// Goes from the cheapest test to the dearest: a connection, a current owner of the name, then the
// names the bus could start. True does not promise that the next call succeeds, so Volumes still
// reports its own error.
bool CDiskService::IsRunning(std::string* why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (why != nullptr)
            *why = "no system bus";
        return false;
    }
    // Needs a live connection: without one there may be no interface object to call, so the test
    // above comes first.
    QDBusConnectionInterface* daemon = bus.interface();
    if (daemon->isServiceRegistered(kService).value())
        return true;
    // An installed service that is idle has no owner yet; the bus starts it at the first call sent
    // to it. A failed query counts as not available.
    const QDBusReply<QStringList> activatable =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("ListActivatableNames")),
                 QDBus::Block, kQueryTimeoutMs);
    if (activatable.isValid() && activatable.value().contains(kService))
        return true;
    if (why != nullptr)
        *why = "the disk service (UDisks2) is not running";
    return false;
}

// An empty result has two meanings: with `error` set the call failed, without it no device passed
// the filters.
std::vector<SServiceVolume> CDiskService::Volumes(SError& error)
{
    RegisterTypes();
    std::vector<SServiceVolume> volumes;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kRoot, kObjectManager,
                                                       QStringLiteral("GetManagedObjects"));
    // A block device and its drive are separate objects; one reply holding both lets them be
    // joined below without further calls.
    const QDBusReply<ObjectMap> reply = QDBusConnection::systemBus().call(call, QDBus::Block, kQueryTimeoutMs);
    if (!reply.isValid()) {
        error = Failure("the disk service gave no list of drives: " + reply.error().message().toStdString());
        return volumes;
    }
    const ObjectMap& objects = reply.value();
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const InterfaceMap& interfaces = it.value();
        const auto block = interfaces.constFind(kBlock);
        // Drives and other objects without the block interface are no volumes themselves.
        if (block == interfaces.cend())
            continue;
        const QVariantMap& p = block.value();
        const QString usage = p.value(QStringLiteral("IdUsage")).toString();
        // A reader without a card in it has size 0: there is nothing to read.
        if (p.value(QStringLiteral("HintIgnore")).toBool() || p.value(QStringLiteral("Size")).toULongLong() == 0)
            continue;
        const QDBusObjectPath drivePath = p.value(QStringLiteral("Drive")).value<QDBusObjectPath>();
        // The property is a path into the same reply. A device without a drive, such as a loop
        // device, has "/", which is not found, and so counts as fixed.
        const auto drive = objects.constFind(drivePath);
        const bool removable = drive != objects.cend() && IsRemovableDrive(drive.value().value(kDrive));
        SServiceVolume v;
        v.objectPath = it.key().path().toStdString();
        v.volume.type = p.value(QStringLiteral("IdType")).toString().toStdString();
        // MakeDriverFor is asked only whether a driver exists for the type; what it returns is
        // dropped. A file system with a driver skips the tests below, on a fixed disk too.
        if (usage != QLatin1String("filesystem") || !MakeDriverFor(v.volume.type)) {
            // A card with another file system or none left is scanned raw; a disk whose
            // partitions are listed, an encrypted or RAID member, a fixed disk's own file
            // systems are not listed.
            const bool holdsPartitions = interfaces.contains(kPartitionTable);
            // A removable card with an empty usage and no partition table goes on as raw. The same
            // card with usage "crypto", or with a table, is left out; its partitions are objects
            // of their own and are judged separately.
            if (!removable || holdsPartitions || (!usage.isEmpty() && usage != QLatin1String("filesystem")))
                continue;
            v.volume.type = kRawScanType;
        }
        // The name is also the path that is opened, so an entry with neither node is dropped
        // below.
        v.volume.name = NodeText(p.value(QStringLiteral("PreferredDevice")));
        if (v.volume.name.empty())
            v.volume.name = NodeText(p.value(QStringLiteral("Device")));
        if (v.volume.name.empty())
            continue;
        v.volume.filePath = v.volume.name;
        // A raw entry gets no label, even if the service knows one.
        if (v.volume.type != kRawScanType)
            v.volume.label = p.value(QStringLiteral("IdLabel")).toString().toStdString();
        v.volume.length = p.value(QStringLiteral("Size")).toULongLong();
        v.volume.driveType = removable ? kDriveRemovable : kDriveFixed;
        volumes.push_back(std::move(v));
    }
    // The map is in order of object paths, not of nodes. Names compare as text, so "/dev/sda10"
    // comes before "/dev/sda2".
    std::sort(volumes.begin(), volumes.end(),
              [](const SServiceVolume& a, const SServiceVolume& b) { return a.volume.name < b.volume.name; });
    return volumes;
}

// May block for the whole authorisation timeout while the user is asked. Both failures set `error`
// and return -1.
int CDiskService::OpenForBackup(const SServiceVolume& volume, SError& error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QString::fromStdString(volume.objectPath), kBlock,
                                                       QStringLiteral("OpenForBackup"));
    // The method's one argument is a map of options; it must be sent even when empty, or the call
    // does not match the method's signature.
    call << QVariantMap{};
    // Lets the authority ask the user for consent rather than refuse at once.
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        QDBusConnection::systemBus().call(call, QDBus::Block, kAuthorisationTimeoutMs);
    if (!reply.isValid()) {
        error = Failure(ExplainError(reply.error(), volume.volume.name));
        return -1;
    }
    // The reply's descriptor closes with the reply: keep a copy of our own.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // The copy is close-on-exec, so that programs started later do not inherit it. Making it fails
    // when the process has no descriptor left.
    if (fd < 0)
        error = SystemError(volume.volume.name, errno);
    return fd;
}

// Without a system bus the watch stays silent and IsWatching stays false; the connection is not
// tried again.
CDiskWatch::CDiskWatch(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // The bus matches a signal to the slot by its argument types: the object path's type must
    // be known before connecting, or the connection fails without a word.
    qRegisterMetaType<QDBusObjectPath>();
    // The slot takes the object's path, the first of each signal's arguments.
    const bool added = bus.connect(kService, kRoot, kObjectManager, QStringLiteral("InterfacesAdded"),
                                   QStringLiteral("oa{sa{sv}}"), this, SLOT(OnInterfacesChanged(QDBusObjectPath)));
    const bool removed = bus.connect(kService, kRoot, kObjectManager, QStringLiteral("InterfacesRemoved"),
                                     QStringLiteral("oas"), this, SLOT(OnInterfacesChanged(QDBusObjectPath)));
    // A card put into a reader that is already there, or a device whose file system is read
    // only after it appears, shows up as changed properties of a block device.
    const bool changed = bus.connect(kService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("PropertiesChanged"), QStringLiteral("sa{sv}as"), this,
                                     SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    // One missing subscription means that some changes go unnoticed, so only all three count as
    // watching. Those that did connect still emit.
    m_bWatching = added && removed && changed;
}

// The subscription names no path, so changes of every object of the service arrive, drives
// included; the interface name sorts them out.
void CDiskWatch::OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != kBlock)
        return;
    // These are properties that Volumes reads to choose or describe an entry; a change in others
    // causes no new listing.
    for (const char* key : {"IdUsage", "IdType", "IdLabel", "Size", "HintIgnore"})
        if (changed.contains(QLatin1String(key))) {
            // Once per message, however many of the keys it holds.
            emit DrivesChanged();
            return;
        }
}

// Serves both added and removed objects. ".../block_devices/sdb1" passes, ".../drives/X" does not.
// A stick with two partitions has three block objects, so expect several signals for one event.
void CDiskWatch::OnInterfacesChanged(const QDBusObjectPath& path)
{
    if (path.path().startsWith(kRoot + QStringLiteral("/block_devices/")))
        emit DrivesChanged();
}
