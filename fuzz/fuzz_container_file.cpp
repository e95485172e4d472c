// A container file damaged on disk, opened with its right password and read:
// the harness writes one container once (directories, a file with a
// thumbnail and an attribute), and each input damages a copy of it before
// the open. The first byte picks the region, the next two scale the offset
// in it, and the rest is XORed over the bytes there:
//   0 the key header; 1 the size record; 2 the database blocks; 3 the free
//   space and journal; 4 the trailer; 5 the file cut to the length the
//   offset scales (the rest unused).
// A damaged file opens or is refused; it never crashes the reader.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

const char kContainerPassword[] = "fuzz";
constexpr qulonglong kContainerSize = 262144;
// The key header, the size record and the header area end (the layer's layout).
constexpr int kKeyHeaderStart = 16;
constexpr int kSizeRecordStart = 209;
constexpr int kHeaderAreaEnd = 4096;
constexpr int kTrailerSize = 16;

QTemporaryDir* containerDirectory = nullptr;
QByteArray* pristine = nullptr;

QString containerPath(const char* name) { return containerDirectory->filePath(QLatin1String(name)); }

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeContainerFile(CoreApi::CryptoContainer& container, const QString& path, const QByteArray& content)
{
    auto file = container.openFile(path);
    return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileOpStatus::Ok
           && file->write(content) == CoreApi::FileOpStatus::Ok && file->close() == CoreApi::FileOpStatus::Ok;
}

void readContainerFile(CoreApi::CryptoContainer& container, const QString& path)
{
    auto file = container.openFile(path);
    if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileOpStatus::Ok)
        return;
    for (int i = 0; i < 64; ++i) {
        const CoreApi::FileByteArrayResult part = file->read(4096);
        if (part.status != 0 || part.value.isEmpty())
            break;
    }
    file->close();
}

// Region [start, end) of the file the selector names.
void region(quint8 selector, int size, int& start, int& end)
{
    switch (selector % 6) {
    case 0:
        start = kKeyHeaderStart, end = kSizeRecordStart;
        break;
    case 1:
        start = kSizeRecordStart, end = kSizeRecordStart + 16;
        break;
    case 2:
        start = kHeaderAreaEnd, end = qMin(size - kTrailerSize, kHeaderAreaEnd + 65536);
        break;
    case 3:
        start = qMin(size - kTrailerSize, kHeaderAreaEnd + 65536), end = size - kTrailerSize;
        break;
    default:
        start = size - kTrailerSize, end = size;
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    // Every write of the container is synced: in memory, where there is a memory file system.
    containerDirectory = QDir(QStringLiteral("/dev/shm")).exists()
        ? new QTemporaryDir(QStringLiteral("/dev/shm/zorvek-fuzz-container-XXXXXX"))
        : new QTemporaryDir();
    const QString path = containerPath("pristine.bin");
    {
        // Its files hand out references to it: it lives in a shared pointer.
        const auto owner = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
        CoreApi::CryptoContainer& container = *owner;
        container.createContainer(path, QLatin1String(kContainerPassword), kContainerSize);
        if (!container.makePath(QStringLiteral("/.chats/5"))
            || !writeContainerFile(container, QStringLiteral("/.chats/5/a.txt"), QByteArray(5000, 'a'))
            || !container.setThumbnail(QStringLiteral("/.chats/5/a.txt"), QByteArray(300, 't'))
            || !container.setExtAttributes(QStringLiteral("/.chats/5/a.txt"), QStringLiteral("sourceID"),
                                           QStringLiteral("7"))
            || !container.makeHardLink(QStringLiteral("/.chats/5/a.txt"), QStringLiteral("/b.txt")))
            abort();
        container.closeDB();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        abort();
    pristine = new QByteArray(file.readAll());
    if (pristine->size() < kHeaderAreaEnd + kTrailerSize)
        abort();
    std::atexit([] {
        delete pristine;
        delete containerDirectory;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const int scale = (input.takeByte() << 8) | input.takeByte();
    const QByteArray damage = input.rest();

    QByteArray bytes = *pristine;
    if (selector % 6 == 5) {
        bytes.truncate(int(qint64(bytes.size()) * scale / 65536));
    } else {
        int start = 0;
        int end = 0;
        region(selector, bytes.size(), start, end);
        const int at = start + int(qint64(end - start) * scale / 65536);
        for (int i = 0; i < damage.size() && at + i < end; ++i)
            bytes[at + i] = char(bytes.at(at + i) ^ damage.at(i));
    }
    const QString path = containerPath("damaged.bin");
    if (!writeWhole(path, bytes))
        abort();

    const auto owner = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    CoreApi::CryptoContainer& container = *owner;
    container.openContainer(path, QLatin1String(kContainerPassword));
    if (container.isOpen()) {
        container.getFileInfosV2(QStringLiteral("/"));
        container.getFileInfosV2(QStringLiteral("/.chats/5"));
        container.getThumbnail(QStringLiteral("/.chats/5/a.txt"));
        container.getExtAttributes(QStringLiteral("/.chats/5/a.txt"), QStringLiteral("sourceID"));
        readContainerFile(container, QStringLiteral("/b.txt"));
        container.closeDB();
    }
    return 0;
}
