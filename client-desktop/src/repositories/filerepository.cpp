#include "repositories/filerepository.h"

FileRepository::FileRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent)
    : IFileRepository(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("FileRepository"));
}

FileRepository::~FileRepository() = default;

void FileRepository::clearCache() {}

void FileRepository::requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate)
{
    delegate(fileId, QByteArray());
}
