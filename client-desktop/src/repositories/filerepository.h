#pragma once

#include "core/core/apigeneratedinterface.h"
#include "repositories/ifilerepository.h"

#include <memory>

// Container files as shared entities.
// Stand-in: only what the client uses; the full class is still to come.
class FileRepository : public IFileRepository
{
    Q_OBJECT

public:
    FileRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~FileRepository() override;

    void clearCache() override;
    // Without the files controller: the id and empty bytes at once.
    void requestFileThumbnail(qint64 fileId, FileThumbnailDelegate delegate) override;

private:
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> core_;
};
