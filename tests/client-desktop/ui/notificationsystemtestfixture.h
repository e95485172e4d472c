/*
 * Starts a UI service around the real notification system while replacing what a test could not
 * predict or count: the desktop's size, the sound, the link service and the repositories. SetUp()
 * puts the fakes in place, then start() passes the service a factory that builds the system and
 * keeps a guarded pointer to it, and last gives the activation to another window. The helpers
 * after that work on this pointer, so they need start() to have run. Tests read the results from
 * the popups, the shared sound log and the recorded links.
 */
#pragma once

#include "uiservicetestfixture.h"

#include "services/applinkservice.h"
#include "support/desktop/fakeuicontactrepository.h"
#include "ui/notificationsound.h"
#include "ui/notificationsystem.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWindow>

// Counts what it is asked to play; "playing" is the test's to set.
class FakeNotificationSound : public NotificationSound
{
public:
    // Held jointly by the fixture and the sounds it makes, so a test can read the count and set
    // the state without reaching the sound object, which the system creates for itself.
    struct Log
    {
        int plays = 0;
        bool playing = false;
    };

    FakeNotificationSound(std::shared_ptr<Log> log, QObject* parent)
        : NotificationSound(parent)
        , log_(std::move(log))
    {
    }

    bool isStopped() const override { return !log_->playing; }
    void play() override
    {
        // Nothing here ends the playing by itself: isStopped() stays false until a test clears the
        // flag.
        ++log_->plays;
        log_->playing = true;
    }

private:
    const std::shared_ptr<Log> log_;
};

// Records the links it is asked to open.
class RecordingLinkService : public AppLinkService
{
public:
    void openLink(const QString& url) override { opened << url; }
    QStringList opened;
};

// A started UI service with the real notification system on a 1920 x 1040
// desktop at (0, 0), a counted sound and three known chats; the main window
// is not the active one.
class NotificationSystemTestBase : public UiServiceTestBase
{
protected:
    static constexpr qint64 kChatIds[] = {11, 12, 13};

    void SetUp() override
    {
        UiServiceTestBase::SetUp();
        linkService = new RecordingLinkService;
        client().setAppLinkService(linkService);
        chats = registerChatRepository();
        messages = registerMessageRepository();
        contacts = new FakeUiContactRepository;
        // The registry is one instance for the whole process, so TearDown() has to take this entry
        // out again or the next test would find it.
        ServiceRegistry::instance().add<UiContactRepository>(contacts);
        const QStringList names{QStringLiteral("Ann Smith"), QStringLiteral("Book club"), QStringLiteral("Olga")};
        // Index i ties a chat to its message: for i = 1, chat 12 is "Book club" and message 101
        // reads "Message number 2".
        for (int i = 0; i < 3; ++i) {
            chats->addChat(kChatIds[i], Chat::SingleChat, names[i]);
            UiMessageRepository::CachedMessage message;
            message.incoming = true;
            message.type = UiMessageRepository::kTextType;
            message.text = QStringLiteral("Message number %1").arg(i + 1);
            messages->cache.insert(messageId(i), message);
        }
    }

    void TearDown() override
    {
        // The extra window goes before the base takes the rest of the setup down.
        other_.reset();
        ServiceRegistry::instance().remove<UiContactRepository>();
        UiServiceTestBase::TearDown();
    }

    // Gives 100 to 102 for the three cached messages; a test that needs a further id adds to it,
    // as in messageId(0) + 10 = 110.
    static qint64 messageId(int i) { return 100 + i; }

    NotificationSystem::Options options()
    {
        NotificationSystem::Options options;
        // The screen passed in is ignored, so the expected positions hold on whatever display the
        // tests run.
        options.availableGeometry = [](QScreen*) { return QRect(0, 0, 1920, 1040); };
        options.makeSound = [this](QObject* parent) { return new FakeNotificationSound(soundLog, parent); };
        return options;
    }

    NotificationSystem& start(NotificationSystem::Options systemOptions)
    {
        UiService_QML::Parts serviceParts = parts();
        // The options are copied into the lambda, while system is set through the captured
        // fixture. The pointer is therefore filled when the service calls the factory, not when
        // the lambda is made.
        serviceParts.makeNotificationSystem = [this, systemOptions](QObject* parent) {
            system = new NotificationSystem(systemOptions, parent);
            return system.data();
        };
        UiService_QML& service = makeService(serviceParts);
        uiService = &service;
        service.start();
        // The ASSERT macros return without a value and cannot stand in a function that returns a
        // reference, so this is an EXPECT.
        EXPECT_TRUE(system);
        mainWindow = service.mainWindow();
        EXPECT_TRUE(mainWindow);
        // This comes after the service has started because an active main window suppresses both
        // popup and sound.
        activateOther();
        return *system;
    }

    NotificationSystem& start() { return start(options()); }

    // Another window takes the activation from the main window.
    void activateOther()
    {
        other_ = std::make_unique<QWindow>();
        other_->setGeometry(0, 0, 100, 100);
        other_->show();
        other_->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(other_->isActive(), 10000);
    }

    // Takes 0 to 2, the indexes of kChatIds, and needs a started system.
    void show(int i) { system->showNotification(kChatIds[i], messageId(i)); }

    QList<QPoint> positions() const
    {
        QList<QPoint> points;
        for (QQuickView* view : system->popups())
            points << view->position();
        return points;
    }

    // A click in the middle of the named item of the oldest popup, once it is
    // on screen; false when there is none.
    bool clickFirstPopup(const char* objectName)
    {
        if (system->popups().isEmpty())
            return false;
        QQuickView* view = system->popups().first();
        // The click is sent to the window, so it waits until the window is really exposed.
        if (!QTest::qWaitForWindowExposed(view))
            return false;
        auto* item = view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(objectName));
        if (!item)
            return false;
        // The click needs a point in the view, while the item knows its own coordinates. An item
        // of 40 x 20 placed at (300, 10) is clicked at (320, 20).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }

    // The ids are read from the QML root objects, so they show what the popups were really given,
    // in the order of the list.
    QList<qint64> popupChats() const
    {
        QList<qint64> ids;
        for (QQuickView* view : system->popups())
            ids << view->rootObject()->property("chatId").value<Int64>().value;
        return ids;
    }

    std::shared_ptr<FakeNotificationSound::Log> soundLog = std::make_shared<FakeNotificationSound::Log>();
    // Guarded, so that a test can see it turn null when the service destroys the system.
    QPointer<NotificationSystem> system;
    UiService_QML* uiService = nullptr;
    QPointer<QWindow> mainWindow;
    RecordingLinkService* linkService = nullptr;
    FakeUiChatRepository* chats = nullptr;
    FakeUiMessageRepository* messages = nullptr;
    FakeUiContactRepository* contacts = nullptr;

private:
    std::unique_ptr<QWindow> other_;
};
