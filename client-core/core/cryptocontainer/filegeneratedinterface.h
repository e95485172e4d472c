/*
 * Describes a byte stream over one stored file, which a caller opens in one direction, reads or
 * writes in chunks and closes. Outcomes travel as status codes, alone or beside a value, so a
 * returned number or byte array counts only together with its status.
 */
#pragma once

#include "core/cryptocontainer/filebytearrayresult.h"
#include "core/cryptocontainer/fileint64result.h"
#include "core/cryptocontainer/fileopenmode.h"
#include "core/cryptocontainer/fileopstatus.h"

#include <QByteArray>
#include <QString>

namespace CoreApi {

// A file used as a byte stream, opened either for reading or for writing.
class FileGeneratedInterface
{
public:
    // Needed because openFile hands out a unique_ptr to this base, through which the object is
    // deleted.
    virtual ~FileGeneratedInterface() = default;

    virtual FileOpStatus open(FileOpenMode mode) = 0;
    virtual FileOpStatus openWithUniqueName() = 0;
    virtual FileOpStatus close() = 0;
    virtual FileOpStatus seek(qint64 position) = 0;
    virtual FileInt64Result pos() = 0;
    virtual bool atEnd() = 0;
    virtual FileInt64Result size() = 0;
    virtual FileByteArrayResult read(int maxSize) = 0;
    virtual FileOpStatus write(const QByteArray& data) = 0;
    virtual QString filePath() = 0;
    virtual QString fileType() = 0;
    virtual void setFileType(const QString& fileType) = 0;
    virtual void setSourceId(qint64 sourceId) = 0;
    virtual bool isOpen() = 0;
    virtual FileOpenMode openMode() = 0;
};

}  // namespace CoreApi
