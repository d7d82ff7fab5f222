// SPDX-License-Identifier: GPL-3.0-or-later
// The facts of a port diagnosis, gathered from a POSIX system with /proc and /sys.

#include "device/PortDiagnosis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// When the path cannot be resolved, for example because it does not exist, the path is kept
// unchanged so that it can still be compared.
QString Canonical(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Only character devices and directories get their own type letter; every other type shows '-'.
// For example, mode 020660 gives "crw-rw----".
QString ModeText(mode_t mode) {
    QString text = S_ISCHR(mode) ? QStringLiteral("c") : S_ISDIR(mode) ? QStringLiteral("d") : QStringLiteral("-");
    const char letters[] = "rwxrwxrwx";
    // The mask 0400 >> bit walks from the owner's read bit (0400) down to the others' execute bit
    // (0001), in the same order as the letters.
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400u >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

// The command line of a process, its arguments joined by spaces; its short name (cut to 15
// characters by the kernel) only when the command line cannot be read or is empty (a kernel thread).
QString CommandOf(qint64 pid) {
    QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (line.open(QIODevice::ReadOnly)) {
        // cmdline separates arguments with NUL bytes, and only its first 4096 bytes are read.
        // Trailing NULs are cut first so that they do not become trailing spaces.
        QByteArray bytes = line.read(4096);
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        if (!bytes.isEmpty())
            return QString::fromLocal8Bit(bytes.replace('\0', ' ')).trimmed();
    }
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// Signal 0 only probes for the process. EPERM means the process exists but belongs to another
// user, so it counts as alive.
bool ProcessAlive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The pid in a lock file LCK..NAME of /var/lock or /run/lock, when its process still runs.
std::optional<qint64> LockHolder(const QString& device) {
    // The lock file is named after the device's file name, so a canonical path such as
    // /dev/ttyUSB0 looks for LCK..ttyUSB0. The first folder holding a running pid wins.
    const QString name = QFileInfo(device).fileName();
    for (const char* folder : {"/var/lock", "/run/lock"}) {
        QFile file(QStringLiteral("%1/LCK..%2").arg(QLatin1String(folder), name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = QString::fromLatin1(file.readLine(64)).trimmed().toLongLong(&ok);
        if (ok && ProcessAlive(pid))
            return pid;
    }
    return std::nullopt;
}

bool AnyExists(std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        if (QFileInfo::exists(QLatin1String(path)))
            return true;
    return false;
}

QString ReadLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

QStringList UsbIdsPlugged() {
    QStringList ids;
    const QDir devices(QStringLiteral("/sys/bus/usb/devices"));
    // Entries without idVendor or idProduct, such as interface folders, are skipped. Ids are
    // lower-cased into the "vvvv:pppp" form.
    for (const QString& entry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString vendor = ReadLine(devices.filePath(entry + QStringLiteral("/idVendor")));
        const QString product = ReadLine(devices.filePath(entry + QStringLiteral("/idProduct")));
        if (!vendor.isEmpty() && !product.isEmpty())
            ids << (vendor + QLatin1Char(':') + product).toLower();
    }
    return ids;
}

void FillOwnership(PortFacts& facts, const struct stat& info) {
    facts.mode = ModeText(info.st_mode);
    // Owner and group fall back to their numbers when the user or group databases do not name
    // them.
    if (const passwd* owner = ::getpwuid(info.st_uid))
        facts.ownerName = QString::fromLocal8Bit(owner->pw_name);
    else
        facts.ownerName = QString::number(info.st_uid);
    if (const group* owner = ::getgrgid(info.st_gid))
        facts.groupName = QString::fromLocal8Bit(owner->gr_name);
    else
        facts.groupName = QString::number(info.st_gid);
    const passwd* user = ::getpwuid(::geteuid());
    if (user != nullptr)
        facts.userName = QString::fromLocal8Bit(user->pw_name);
    // The first call with size 0 only counts the supplementary groups. The effective group is
    // checked as well, because it need not be among them.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    facts.userHasGroup = ::getegid() == info.st_gid;
    for (int i = 0; i < count; ++i)
        facts.userHasGroup = facts.userHasGroup || groups[static_cast<std::size_t>(i)] == info.st_gid;
    if (user != nullptr) {
        // The group database may list a group joined after this login, which the running process
        // lacks. If more than 256 groups are listed, the call fails and groupListsUser stays
        // false.
        int listed = 256;
        std::vector<gid_t> database(static_cast<std::size_t>(listed));
        if (::getgrouplist(user->pw_name, user->pw_gid, database.data(), &listed) >= 0)
            for (int i = 0; i < listed; ++i)
                facts.groupListsUser = facts.groupListsUser || database[static_cast<std::size_t>(i)] == info.st_gid;
    }
}

} // namespace

std::vector<PortHolder> ProcessesHolding(const QString& device, bool* complete) {
    // Descriptor links point at the resolved device, so the target is resolved too. A by-id link
    // then matches the same device.
    const QString target = Canonical(device);
    const qint64 self = ::getpid();
    std::vector<PortHolder> holders;
    bool sawAll = true;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Non-numeric /proc entries are not processes. This process is skipped because it has just
        // tried to open the device itself.
        if (!isPid || pid == self)
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        // The fd folders of other users' processes are usually unreadable. A holder could be
        // missed there, so the result is marked incomplete.
        if (!fds.isReadable()) {
            sawAll = false;
            continue;
        }
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == target) {
                holders.push_back({pid, CommandOf(pid)});
                // A process is listed once, however many descriptors it has on the device.
                break;
            }
        }
    }
    // A process named in a live lock file is added unless it was already found by its descriptors.
    if (const auto locker = LockHolder(target); locker && *locker != self) {
        bool listed = false;
        for (const auto& holder : holders)
            listed = listed || holder.pid == *locker;
        if (!listed)
            holders.push_back({*locker, CommandOf(*locker)});
    }
    if (complete != nullptr)
        *complete = sawAll;
    return holders;
}

std::vector<std::pair<QString, QString>> ByIdLinks() {
    std::vector<std::pair<QString, QString>> links;
    const QDir folder(QStringLiteral("/dev/serial/by-id"));
    // System lets the listing include the by-id entries, which are links to device files. The
    // second value of each pair is the device the link resolves to, empty when it does not
    // resolve.
    for (const QFileInfo& link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        links.emplace_back(link.absoluteFilePath(), link.canonicalFilePath());
    return links;
}

PortFacts GatherPortFacts(const QString& device) {
    PortFacts facts;
    facts.device = device;
    // Daemon presence and USB ids are gathered first, so they are filled in on every early return
    // below.
    facts.brlttyInstalled = AnyExists({"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"});
    facts.modemManagerInstalled = AnyExists({"/usr/sbin/ModemManager", "/usr/bin/ModemManager"});
    facts.usbIds = UsbIdsPlugged();
    const QByteArray path = QFile::encodeName(device);
    struct stat info {};
    // A stat failure other than a missing path or a non-folder in the path leaves the problem
    // Unknown.
    if (::stat(path.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            facts.problem = OpenProblem::NoSuchDevice;
        return facts;
    }
    FillOwnership(facts, info);
    // Only EACCES counts as a permission problem. Other access failures go on to the search for
    // holders.
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        facts.problem = OpenProblem::PermissionDenied;
        return facts;
    }
    facts.holders = ProcessesHolding(device, &facts.holdersComplete);
    // The device is called busy only when a holder was actually found.
    if (!facts.holders.empty())
        facts.problem = OpenProblem::Busy;
    return facts;
}
