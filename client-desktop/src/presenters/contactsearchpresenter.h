#pragma once

#include "core/models/contactsmodeltypes.h"
#include "core/utils/singleshottimer.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class ContactSearchModel;

// The global contact search of the contacts dialog: shortly after the text
// changes the core looks it up; the outcome is a status text and a list of
// the contact found. Answers come in the order of the searches; only the
// answer to the newest one is shown. GUI thread.
class ContactSearchPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString credentials READ credentials WRITE setCredentials)
    Q_PROPERTY(QAbstractItemModel* searchResultModel READ searchResultModel CONSTANT)
    Q_PROPERTY(QString searchResult READ searchResult NOTIFY searchResultChanged)
    // True from a change of the text until the answer to it has come.
    Q_PROPERTY(bool searching READ searching NOTIFY searchResultChanged)

public:
    static constexpr int kSearchDelayMs = 1250;

    explicit ContactSearchPresenter(QObject* parent = nullptr);
    ContactSearchPresenter(const SingleShotTimer::Factory& timerFactory, QObject* parent);
    ~ContactSearchPresenter() override;

    QString credentials() const { return credentials_; }
    QAbstractItemModel* searchResultModel() const;
    QString searchResult() const { return searchResult_; }
    bool searching() const { return result_ == CoreApi::SearchContactResult::Pending; }

    // Arms the search for the current text; a running timer is not
    // restarted.
    Q_INVOKABLE void forceSearch();

    // The status text of a result; empty for an unknown value.
    static QString statusText(CoreApi::SearchContactResult result);

signals:
    void searchResultChanged();

public slots:
    void setCredentials(QString credentials);
    void onContactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);
    void setSearchResult(CoreApi::SearchContactResult result);

private:
    void arm();
    void search();

    QString credentials_;
    QStringList pendingSearches_;
    QString searchResult_;
    CoreApi::SearchContactResult result_ = CoreApi::SearchContactResult::UnknownError;
    ContactSearchModel* const searchResultModel_;
    std::unique_ptr<SingleShotTimer> searchTimer_;
};
