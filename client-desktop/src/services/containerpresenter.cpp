/*
 * Turns the container service's password check, password change and key transfers into the state
 * flags and signals a UI binds to. Construction asks the service whether the default password
 * still opens the container; the answer sets hasPassword and then ready, and password operations
 * are refused until then. Setting and removing a password both go through changePassword(), with
 * the default standing in for "no password", and the busy flag admits one change at a time. Key
 * transfers use neither flag: their results are signals forwarded from the service.
 */
#include "services/containerpresenter.h"

#include "services/containerservice.h"
#include "services/coreservice.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcContainerPresenter, "app.containerPresenter", QtWarningMsg)

ContainerPresenter::ContainerPresenter(ContainerService* containerService, CoreService* coreService,
                                       QObject* parent)
    : QObject(parent)
    , containerService_(containerService)
    , coreService_(coreService)
{
    // Without a service ready_ stays false for good, and the ready_ checks are then what keeps
    // changePassword() from using the null pointer.
    if (!containerService_)
        return;
    connect(containerService_, &ContainerService::keysExportError, this, &ContainerPresenter::keysExportError);
    connect(containerService_, &ContainerService::keysExportSuccess, this, &ContainerPresenter::keysExportSuccess);
    connect(containerService_, &ContainerService::keysImportError, this, &ContainerPresenter::keysImportError);
    connect(containerService_, &ContainerService::keysImportSuccess, this, &ContainerPresenter::keysImportSuccess);
    containerService_->checkPassword(ContainerService::defaultPassword(),
                                     PasswordCheckDelegate(this, [this](const QString&, bool isDefault) {
                                         // Set before ready_, so that a handler of readyChanged
                                         // already reads the final hasPassword.
                                         setHasPassword(!isDefault);
                                         setReady();
                                     }));
}

void ContainerPresenter::setHasPassword(bool hasPassword)
{
    // The flag starts false, so a container still on the default password announces only
    // readyChanged.
    if (hasPassword == hasPassword_)
        return;
    hasPassword_ = hasPassword;
    emit hasPasswordChanged();
}

void ContainerPresenter::setReady()
{
    if (ready_) {
        qCWarning(lcContainerPresenter) << "setReady(): already ready";
        return;
    }
    ready_ = true;
    emit readyChanged();
}

void ContainerPresenter::setBusy(bool busy)
{
    if (busy == busy_) {
        qCWarning(lcContainerPresenter) << "setReady(): already busy";
        return;
    }
    busy_ = busy;
    emit busyChanged();
}

void ContainerPresenter::changePassword(QString currentPassword, QString newPassword)
{
    if (!ready_) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "not ready!";
        return;
    }
    if (busy_) {
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "unable to operate: busy";
        return;
    }
    // Raised before the request goes out: an answer that came first would find the flag already
    // false, and the flag would then stay true.
    setBusy(true);
    containerService_->changePassword(currentPassword, newPassword,
                                      PasswordChangeDelegate(this, [this, newPassword](bool ok) {
                                          if (ok) {
                                              // The new password decides which signal follows:
                                              // unsetPassword() passes the default as the new one,
                                              // so the flag becomes false and passwordUnset is
                                              // emitted.
                                              setHasPassword(newPassword != ContainerService::defaultPassword());
                                              if (hasPassword_)
                                                  emit passwordSet();
                                              else
                                                  emit passwordUnset();
                                          } else {
                                              emit currentPasswordInvalid();
                                          }
                                          // Cleared last, so a slot called directly by one of the
                                          // signals above still finds the presenter busy, and a
                                          // change it requests is refused.
                                          setBusy(false);
                                      }));
}

// With no user password the current one is the default, so the caller need not give it.
void ContainerPresenter::setPassword(QString newPassword)
{
    if (!ready_)
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "not ready!";
    else if (hasPassword_)
        emit currentPasswordInvalid();
    else if (newPassword.isEmpty())
        emit newPasswordInvalid();
    else
        changePassword(ContainerService::defaultPassword(), newPassword);
}

void ContainerPresenter::unsetPassword(QString currentPassword)
{
    // Before the first check the presenter cannot know there is no password.
    if (!ready_)
        qCWarning(lcContainerPresenter) << Q_FUNC_INFO << "not ready!";
    else if (hasPassword_)
        changePassword(currentPassword, ContainerService::defaultPassword());
    else
        emit passwordUnset();
}

void ContainerPresenter::deleteContainer()
{
    if (coreService_)
        coreService_->deleteContainer();
}

void ContainerPresenter::exportKeys(QUrl path, QString password)
{
    if (containerService_)
        containerService_->exportKeys(path, password);
}

void ContainerPresenter::importKeys(QUrl path, QString password)
{
    // A key file is small: a local file of bounded size is all that is read.
    QFile file(path.isLocalFile() ? path.toLocalFile() : QString());
    // The size is tested before anything is read; exactly 16777216 bytes still passes.
    if (!path.isLocalFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxImportFileBytes) {
        emit keysImportError(tr("File error."));
        return;
    }
    // Asks for one byte over the limit, because size() can be too low, as for a file that grows
    // after the check: 16777217 bytes read means too large.
    const QByteArray contents = file.read(kMaxImportFileBytes + 1);
    if (contents.size() > kMaxImportFileBytes) {
        emit keysImportError(tr("File error."));
        return;
    }
    if (containerService_)
        containerService_->importKeys(contents, password);
}
