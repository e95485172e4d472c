/*
 * Patches a TrueType face whose "prep" program opens with a switch that turns grid-fitting off
 * above some size, so that above it the program jumps to its end instead of running on. editsFor
 * checks the face and returns two edits, one for the table's directory entry and one for the
 * program; withShortcut applies them to a copy, applyInPlace to a face inside a loaded object. The
 * program grows by two bytes but the face does not, so a face without room for them is left alone.
 * A patched program no longer matches the switch, so a second run finds nothing to do.
 */
#include "prepshortcut.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace PrepShortcut {

namespace {

// TrueType instructions the shortcut reads and writes.
constexpr uchar kSvtcaY = 0x00;
constexpr uchar kMppem = 0x4b;
constexpr uchar kPushWord = 0xb8;
constexpr uchar kGreater = 0x52;
constexpr uchar kIf = 0x58;
constexpr uchar kPushTwoBytes = 0xb1;
constexpr uchar kPushThreeBytes = 0xb2;
constexpr uchar kInstructionControl = 0x8e;
constexpr uchar kJumpRelative = 0x1c;
constexpr uchar kEndIf = 0x59;

// "if the size is above the word, turn grid-fitting off", as the program's
// first twelve bytes.
constexpr int kSwitchSize = 12;
// Index of the "if" in the switch; everything up to and including it is kept as it is.
constexpr int kIfAt = 6;

constexpr int kTableHeader = 12;
constexpr int kTableEntry = 16;

quint32 readWord(const char* at) { return qFromBigEndian<quint32>(at); }

quint32 tableChecksum(const QByteArray& table)
{
    QByteArray padded = table;
    // The sum runs over whole four-byte words, so the end is filled with zeros: 102 bytes get 2
    // more, 100 get none. The sum wraps at 32 bits.
    padded.append(QByteArray((4 - padded.size() % 4) % 4, '\0'));
    quint32 sum = 0;
    for (int i = 0; i < padded.size(); i += 4)
        sum += readWord(padded.constData() + i);
    return sum;
}

bool beginsWithSwitch(const uchar* program, quint32 length)
{
    // The length is tested first, so the indexing stays inside the program. Bytes 3 and 4 are the
    // size limit and may hold any value.
    return length >= quint32(kSwitchSize) && program[0] == kSvtcaY && program[1] == kMppem && program[2] == kPushWord
           && program[5] == kGreater && program[6] == kIf && program[7] == kPushTwoBytes && program[8] == 1
           && program[9] == 1 && program[10] == kInstructionControl && program[11] == kEndIf;
}

// The protection of the loaded segment that holds [begin, end), as it is
// now (a relocated read-only range is read-only whatever its segment says),
// or -1 when no segment of the process's objects holds all of it.
struct SegmentLookup
{
    quintptr begin = 0;
    quintptr end = 0;
    int protection = -1;
    bool relocatedReadOnly = false;
};

int lookUpSegment(dl_phdr_info* info, size_t, void* data)
{
    auto* lookup = static_cast<SegmentLookup*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD && header.p_type != PT_GNU_RELRO)
            continue;
        const quintptr begin = info->dlpi_addr + header.p_vaddr;
        // The whole range must lie in one segment; one that crosses a boundary does not count as
        // found.
        if (lookup->begin < begin || lookup->end > begin + header.p_memsz)
            continue;
        if (header.p_type == PT_GNU_RELRO) {
            lookup->relocatedReadOnly = true;
            continue;
        }
        lookup->protection = ((header.p_flags & PF_R) ? PROT_READ : 0) | ((header.p_flags & PF_W) ? PROT_WRITE : 0)
                             | ((header.p_flags & PF_X) ? PROT_EXEC : 0);
    }
    // Returning 0 lets dl_iterate_phdr go on to the next object, and a nonzero value ends the
    // walk.
    if (lookup->protection < 0)
        return 0;
    if (lookup->relocatedReadOnly)
        lookup->protection &= ~PROT_WRITE;
    return 1;
}

}  // namespace

QVector<Edit> editsFor(const char* data, qint64 size)
{
    if (!data || size < kTableHeader)
        return {};
    const quint32 version = readWord(data);
    if (version != 0x00010000 && version != 0x74727565)  // 'true'
        return {};
    const int tables = qFromBigEndian<quint16>(data + 4);
    // The complete directory must fit before its entries are read. The sum is 64-bit, as are the
    // offsets below, so large 32-bit values from the face cannot wrap past a check.
    if (kTableHeader + qint64(tables) * kTableEntry > size)
        return {};

    qint64 entry = -1;
    for (int i = 0; i < tables; ++i) {
        if (std::memcmp(data + kTableHeader + i * kTableEntry, "prep", 4) == 0)
            entry = kTableHeader + i * kTableEntry;
    }
    if (entry < 0)
        return {};
    const qint64 offset = readWord(data + entry + 8);
    const qint64 length = readWord(data + entry + 12);
    if (offset < kTableHeader || offset + length > size)
        return {};
    const auto* program = reinterpret_cast<const uchar*>(data + offset);
    if (!beginsWithSwitch(program, quint32(length)))
        return {};

    // The jump's operand is one byte, counted from the jump to the end.
    const qint64 grown = length + 2;
    const qint64 jumpAt = kSwitchSize;
    // For a length of 100 the program grows to 102 and the operand is 90: the jump at 12 lands on
    // 102, the end. The longest program that fits is 265 bytes.
    if (grown - jumpAt > 0xff)
        return {};
    // The two bytes must be padding: no table may begin or lie there.
    qint64 next = size;
    for (int i = 0; i < tables; ++i) {
        const char* other = data + kTableHeader + i * kTableEntry;
        if (kTableHeader + i * kTableEntry == entry)
            continue;
        const qint64 otherOffset = readWord(other + 8);
        const qint64 otherEnd = otherOffset + readWord(other + 12);
        if (otherOffset < offset + grown && otherEnd > offset)
            return {};
        // Tracks where the next table starts, or the end of the face if none follows. With the
        // program at 1000 and the next table at 1104, a length of 102 still fits and 104 does not.
        if (otherOffset >= offset)
            next = std::min(next, otherOffset);
    }
    if (offset + grown > next)
        return {};

    // "if the size is above the word: turn grid-fitting off and jump to the
    // end; end if", then the program as it was after its own "end if".
    QByteArray shortened(reinterpret_cast<const char*>(program), kIfAt + 1);
    // The three pushed bytes lie on a stack: the instruction control takes the two ones, which
    // leaves the distance for the jump. Seven bytes replace the old five after the "if", hence the
    // growth by two.
    const uchar shortcut[] = {kPushThreeBytes, uchar(grown - jumpAt), 1, 1, kInstructionControl, kJumpRelative, kEndIf};
    shortened.append(reinterpret_cast<const char*>(shortcut), sizeof shortcut);
    shortened.append(reinterpret_cast<const char*>(program) + kSwitchSize, int(length - kSwitchSize));

    // The entry's four-byte tag stays, so the edit starts after it and holds checksum, offset and
    // length. The checksum and length change with the program; the offset is written back
    // unchanged.
    QByteArray directory(kTableEntry - 4, '\0');
    qToBigEndian<quint32>(tableChecksum(shortened), directory.data());
    qToBigEndian<quint32>(quint32(offset), directory.data() + 4);
    qToBigEndian<quint32>(quint32(grown), directory.data() + 8);

    return {{entry + 4, directory}, {offset + kIfAt + 1, shortened.mid(kIfAt + 1)}};
}

QByteArray withShortcut(const QByteArray& face)
{
    QByteArray result = face;
    // Writing through result.data() detaches the copy, so the caller's face keeps its bytes.
    // Without edits the result equals the input.
    for (const Edit& edit : editsFor(face.constData(), face.size()))
        std::memcpy(result.data() + edit.offset, edit.bytes.constData(), size_t(edit.bytes.size()));
    return result;
}

bool applyInPlace(const uchar* data, qint64 size)
{
    const QVector<Edit> edits = editsFor(reinterpret_cast<const char*>(data), size);
    if (edits.isEmpty())
        return false;

    struct Pages
    {
        quintptr begin;
        quintptr end;
        int protection;
    };
    const quintptr pageSize = quintptr(sysconf(_SC_PAGESIZE));
    QVector<Pages> pages;
    for (const Edit& edit : edits) {
        SegmentLookup lookup;
        lookup.begin = quintptr(data + edit.offset);
        lookup.end = lookup.begin + quintptr(edit.bytes.size());
        // Every range is looked up before any protection changes, so a face outside the loaded
        // objects, on the heap for instance, is refused untouched.
        if (!dl_iterate_phdr(lookUpSegment, &lookup))
            return false;
        // mprotect works on whole pages, so the range is widened: with 4096-byte pages an edit
        // from 4090 to 4102 becomes 0 to 8192.
        pages.append({lookup.begin & ~(pageSize - 1), (lookup.end + pageSize - 1) & ~(pageSize - 1), lookup.protection});
    }

    // All or nothing: a face with half the edits would not load.
    int opened = 0;
    for (; opened < pages.size(); ++opened) {
        const Pages& range = pages[opened];
        // Pages that are already writable need no call and still count as opened.
        if (!(range.protection & PROT_WRITE)
            && mprotect(reinterpret_cast<void*>(range.begin), range.end - range.begin, range.protection | PROT_WRITE) != 0)
            break;
    }
    const bool writable = opened == pages.size();
    if (writable) {
        for (const Edit& edit : edits)
            std::memcpy(const_cast<uchar*>(data) + edit.offset, edit.bytes.constData(), size_t(edit.bytes.size()));
    }
    // Runs after a failure too and puts back just the ranges that were opened, with the protection
    // noted before any change.
    for (int i = 0; i < opened; ++i) {
        if (!(pages[i].protection & PROT_WRITE))
            mprotect(reinterpret_cast<void*>(pages[i].begin), pages[i].end - pages[i].begin, pages[i].protection);
    }
    return writable;
}

}  // namespace PrepShortcut
