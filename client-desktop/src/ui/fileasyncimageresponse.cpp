/*
 * Has the file repository deliver the thumbnail bytes of one container file, on the repository's
 * thread, for handleResult to decode.
 */
#include "fileasyncimageresponse.h"

#include "repositories/ifilerepository.h"
#include "serviceregistry.h"

FileAsyncImageResponse::FileAsyncImageResponse(qint64 fileId, const QSize& requestedSize)
    : AsyncImageResponse(QStringLiteral("file"), fileId, requestedSize)
{
}

void FileAsyncImageResponse::makeRequest()
{
    if (id() == 0) {
        failWith(QStringLiteral("%1: failed to make request for invalid id"), Q_FUNC_INFO);
        return;
    }
    const std::shared_ptr<IFileRepository> repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository) {
        failWith(QStringLiteral("%1: file repository is not available"), Q_FUNC_INFO);
        return;
    }
    if (isCancelled()) {
        failWith(QStringLiteral("%1: request has been canceled"), Q_FUNC_INFO);
        return;
    }
    startTimeout();
    runOn(repository.get(), [repository, id = id()](const Remote& remote) {
        // The repository is given no size, so fitting to the requested size is left to
        // handleResult. An answer that never comes ends in the time-out started above.
        repository->requestFileThumbnail(id, remote.resultDelegate());
    });
}
