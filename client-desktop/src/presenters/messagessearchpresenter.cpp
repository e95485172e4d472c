#include "presenters/messagessearchpresenter.h"

#include "models/chatmessagelistsearchmodel.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include "core/utils/qtsingleshottimer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMessagesSearchPresenter, "app.MessagesSearchPresenter", QtWarningMsg)

namespace {
constexpr char kNoMessageRepositoryForSearch[] = "Message repository is not available!";
}  // namespace

MessagesSearchPresenter::MessagesSearchPresenter(QObject* parent)
    : MessagesSearchPresenter(QtSingleShotTimer::factory(), parent)
{
}

MessagesSearchPresenter::MessagesSearchPresenter(const SingleShotTimer::Factory& timerFactory, QObject* parent)
    : QObject(parent)
    , model_(new ChatMessageListSearchModel(this))
{
    setObjectName(QStringLiteral("MessagesSearchPresenter"));
    timer_ = timerFactory(kSearchDelayMs, [this] {
        QMetaObject::invokeMethod(this, &MessagesSearchPresenter::performDelayedDataRequest, Qt::QueuedConnection);
    });
    connect(model_, &ChatMessageListSearchModel::countChanged, this, &MessagesSearchPresenter::onCountChanged);
    if (!ServiceRegistry::instance().get<IMessageRepository>())
        qCCritical(lcMessagesSearchPresenter).noquote() << objectName() << "makeConnections"
                                                        << kNoMessageRepositoryForSearch;
}

MessagesSearchPresenter::~MessagesSearchPresenter() = default;

QAbstractItemModel* MessagesSearchPresenter::searchResultModel() const { return model_; }

void MessagesSearchPresenter::setHeaderText(const QString& text)
{
    headerText_ = text;
    emit headerTextChanged();
}

void MessagesSearchPresenter::onCountChanged(int count)
{
    setHeaderText(tr("Found %n messages", "header text", count));
}

void MessagesSearchPresenter::setChatId(Int64 chatId)
{
    if (chatId == chatId_)
        return;
    chatId_ = chatId;
    emit chatIdChanged();
    emit searchClosed();
}

void MessagesSearchPresenter::startSearch(Int64 chatId)
{
    model_->clear();
    searchText_.clear();
    setHeaderText(tr("Messages search"));
    setChatId(chatId);
    emit searchStarted();
}

void MessagesSearchPresenter::closeSearch() { emit searchClosed(); }

void MessagesSearchPresenter::setSearchText(QString text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    if (text.isEmpty()) {
        timer_->stop();
        model_->clear();
        searchText_.clear();
        setHeaderText(tr("Messages search"));
        return;
    }
    if (!timer_->isActive())
        timer_->start();
}

void MessagesSearchPresenter::forceSearch()
{
    if (!timer_->isActive())
        return;
    timer_->stop();
    performDelayedDataRequest();
}

void MessagesSearchPresenter::performDelayedDataRequest()
{
    const auto repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository) {
        qCCritical(lcMessagesSearchPresenter).noquote() << objectName() << "performDelayedDataRequest"
                                                        << kNoMessageRepositoryForSearch;
        return;
    }
    const qint64 chatId = chatId_;
    const QString text = searchText_;
    repository->requestMessagesSearch(
        chatId, text, 0, kMaxResults,
        SearchMessagesDelegate(this, [this, chatId, text](qint64 answeredChat, qint64 from, qint64 limit,
                                                          const QList<qint64>& ids) {
            // An answer for a text or chat that is no longer searched.
            if (chatId != chatId_ || text != searchText_ || text.isEmpty())
                return;
            onMessagesSearchResult(answeredChat, from, limit, ids);
        }));
}

void MessagesSearchPresenter::onMessagesSearchResult(qlonglong chatId, qlonglong, qlonglong,
                                                     QList<qint64> messagesIds)
{
    model_->setSearchResult(chatId, messagesIds);
}
