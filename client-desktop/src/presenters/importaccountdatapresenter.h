#pragma once

#include "core/controllers/uifacing/importaccountdatastate.h"
#include "int64.h"

#include <QObject>
#include <QPointer>

class ImportAccountDataService;

// The import screen's view of the account-data import: the core's state as
// one of this screen's states, and the running phase's progress in percent.
// Takes the import service from the registry and, when it goes, removes it
// there, which ends the service.
class ImportAccountDataPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentProgress READ currentProgress WRITE setCurrentProgress NOTIFY currentProgressChanged)
    Q_PROPERTY(Int64 totalContactsCount READ totalContactsCount CONSTANT)
    Q_PROPERTY(Int64 totalMessagesCount READ totalMessagesCount CONSTANT)
    Q_PROPERTY(Int64 currentContactsCount READ currentContactsCount NOTIFY currentContactsCountChanged)
    Q_PROPERTY(Int64 currentMessagesCount READ currentMessagesCount NOTIFY currentMessagesCountChanged)
    Q_PROPERTY(ImportAccountDataPresenterState state READ state WRITE setState NOTIFY stateChanged)

public:
    enum ImportAccountDataPresenterState {
        Unknown = 0,
        ConnectingToServer = 1,
        ImportingContacts = 2,
        ImportingMessages = 3,
        ImportFinished = 4,
        ErrorState = 5,
    };
    Q_ENUM(ImportAccountDataPresenterState)

    explicit ImportAccountDataPresenter(QObject* parent = nullptr);
    ~ImportAccountDataPresenter() override;

    int currentProgress() const { return currentProgress_; }
    Int64 totalContactsCount() const;
    Int64 totalMessagesCount() const;
    // Each read also asks for the newest value (one request at a time) and
    // returns the one known so far.
    Int64 currentContactsCount();
    Int64 currentMessagesCount();
    ImportAccountDataPresenterState state() const { return state_; }

    Q_INVOKABLE bool canImport() const;

signals:
    void currentProgressChanged(int p);
    void currentContactsCountChanged(qlonglong count);
    void currentMessagesCountChanged(qlonglong count);
    void stateChanged();

public slots:
    void start();
    void abort();
    void retry();
    void setCurrentProgress(int p);
    void setState(ImportAccountDataPresenterState st);

private slots:
    void onImportDataStateChanged(CoreApi::ImportAccountDataState state);
    void onCurrentContactsCountChanged(qlonglong count);
    void onCurrentMessagesCountChanged(qlonglong count);

private:
    void onPhaseCount(qint64& stored, qlonglong count, void (ImportAccountDataPresenter::*changed)(qlonglong),
                      ImportAccountDataPresenterState phase);

    const QPointer<ImportAccountDataService> service_;
    qint64 currentContactsCount_ = 0;
    qint64 currentMessagesCount_ = 0;
    int currentProgress_ = 0;
    ImportAccountDataPresenterState state_ = Unknown;
    bool contactsRequestInFlight_ = false;
    bool messagesRequestInFlight_ = false;
};
