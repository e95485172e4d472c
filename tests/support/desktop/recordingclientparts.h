/*
 * Builds the factories a Client makes its parts from, each returning a thin subclass of the real
 * class that writes to one log around the real behaviour. The client calls a factory with itself,
 * the subclass constructor runs the real one and then logs, while start, stop, clear and delete
 * log first and then go on to the real class. The link service differs: it keeps links instead of
 * passing them on. The log is held by reference throughout, so it must be declared before the
 * client and outlive it.
 */
#pragma once

// Parts of the Client for its tests: the real services and repositories (over
// a FakeCore), each wrapped so that one shared log records when it is made,
// started, stopped, has its cache cleared and is deleted. Repositories also
// note, when made, which of the seven repository types are registered.
//
//   ClientPartsLog log;
//   Client client(recordingClientParts(log));
//   ...
//   log.of("start") == QStringList{"ContainerService", "AccountService", ...}

#include "app/client.h"
#include "applicationsettings.h"
#include "services/applinkservice.h"
#include "repositories/audiodevicerepository.h"
#include "repositories/callrepository.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/filerepository.h"
#include "repositories/lastmessageprovider.h"
#include "repositories/messagerepository.h"
#include "serviceregistry.h"
#include "services/accountservice.h"
#include "services/chatservice.h"
#include "services/contactservice.h"
#include "services/containerfileservice.h"
#include "services/containerservice.h"
#include "services/deviceservice.h"
#include "services/importaccountdataservice.h"
#include "services/registrationservice.h"
#include "services/statisticservice.h"
#include "ui/sharehelper.h"
#include "ui/uiservice_qml.h"

#include <QStringList>
#include <QUrl>

#include <utility>

class ClientPartsLog
{
public:
    void add(const QString& event, const QString& name) { entries_.append(event + QLatin1Char(' ') + name); }
    QStringList entries() const { return entries_; }
    // The names of one event, in order.
    QStringList of(const QString& event) const
    {
        QStringList names;
        // The space ends the event, so asking for "start" does not match an event that merely
        // begins with it. An event may contain spaces itself: of("registered before
        // ChatRepository") returns the comma-joined list logged for that repository, as one
        // string.
        const QString prefix = event + QLatin1Char(' ');
        for (const QString& entry : entries_) {
            if (entry.startsWith(prefix))
                names.append(entry.mid(prefix.size()));
        }
        return names;
    }
    void clear() { entries_.clear(); }

    // Which of the seven repository types the registry holds now.
    static QString registeredRepositories()
    {
        // The names follow the order of the checks below, not the order of registration, so two
        // snapshots with the same types registered are equal as strings.
        const ServiceRegistry& registry = ServiceRegistry::instance();
        QStringList names;
        if (registry.get<IAudioDeviceRepository>())
            names << QStringLiteral("IAudioDeviceRepository");
        if (registry.get<ContactRepository>())
            names << QStringLiteral("ContactRepository");
        if (registry.get<ChatRepository>())
            names << QStringLiteral("ChatRepository");
        if (registry.get<IFileRepository>())
            names << QStringLiteral("IFileRepository");
        if (registry.get<ICallRepository>())
            names << QStringLiteral("ICallRepository");
        if (registry.get<IMessageRepository>())
            names << QStringLiteral("IMessageRepository");
        if (registry.get<LastMessageProvider>())
            names << QStringLiteral("LastMessageProvider");
        // Audio devices and chats registered give "IAudioDeviceRepository,ChatRepository"; none
        // registered gives an empty string.
        return names.join(QLatin1Char(','));
    }

private:
    QStringList entries_;
};

// Any object: made and deleted.
template <class Base>
class RecordedObject : public Base
{
public:
    template <class... Args>
    RecordedObject(ClientPartsLog& log, QString name, Args&&... args)
        : Base(std::forward<Args>(args)...)
        , log_(log)
        , name_(std::move(name))
    {
        // Written once Base is complete, so a recorded part made inside Base's constructor would
        // appear earlier in the log than this one.
        log_.add(QStringLiteral("make"), name_);
    }
    // The body runs before Base's destructor, so the entry precedes whatever Base tears down, and
    // the log must still be alive here. The override also makes the compiler insist on a virtual
    // destructor in Base, without which deleting through a Base pointer would skip the entry.
    ~RecordedObject() override { log_.add(QStringLiteral("delete"), name_); }

protected:
    ClientPartsLog& log_;
    const QString name_;
};

// A service: also started and stopped.
template <class Base>
class RecordedService : public RecordedObject<Base>
{
public:
    using RecordedObject<Base>::RecordedObject;
    void start() override
    {
        // The this-> is required: log_ lives in a base that depends on the template parameter,
        // where an unqualified name is not looked up. Logging before the real start puts a service
        // started from inside it after this one.
        this->log_.add(QStringLiteral("start"), this->name_);
        Base::start();
    }
    void stop() override
    {
        // The entry tells that stopping was asked for, not that it has finished.
        this->log_.add(QStringLiteral("stop"), this->name_);
        Base::stop();
    }
};

// A repository: also what was registered when it was made.
template <class Base>
class RecordedRepository : public RecordedObject<Base>
{
public:
    template <class... Args>
    RecordedRepository(ClientPartsLog& log, QString name, Args&&... args)
        : RecordedObject<Base>(log, std::move(name), std::forward<Args>(args)...)
    {
        // The name parameter was moved into the base above, so the text is built from name_. The
        // registry is read after Base's constructor has run, so this entry follows the object's
        // own "make" and would include anything that constructor registered.
        log.add(QStringLiteral("registered before ") + this->name_, ClientPartsLog::registeredRepositories());
    }
};

// A repository whose clear-cache operation can be seen.
template <class Base>
class RecordedCache : public RecordedRepository<Base>
{
public:
    using RecordedRepository<Base>::RecordedRepository;
    void clearCache() override
    {
        // Logged first, so clears that the real operation sets off in other recorded parts are
        // listed after it.
        this->log_.add(QStringLiteral("clear"), this->name_);
        Base::clearCache();
    }
};

// The link service keeps what it was asked to open, and how many of those
// came as links from outside the program.
class RecordedAppLinkService : public RecordedObject<AppLinkService>
{
public:
    using RecordedObject<AppLinkService>::RecordedObject;
    void openLink(const QString& url) override { opened.append(url); }
    void openOutsideLink(const QString& url) override
    {
        // Appends directly instead of going through openLink, so one link gives one entry:
        // openLink(a) and then openOutsideLink(b) leave {a, b} and a count of 1.
        opened.append(url);
        ++outsideCount;
    }

    QStringList opened;
    int outsideCount = 0;
};

// The UI service with nothing of the program's outside it: no tray, no popups,
// and a main QML file that does not exist (its load fails, the navigation
// still follows the show operations).
inline UiService_QML::Parts uiServicePartsForClientTests()
{
    UiService_QML::Parts parts;
    // The fixed locale and clock keep results independent of the machine; the clock stands at 1
    // ms, so two readings differ by 0.
    parts.systemLocale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
    parts.currentMSecsSinceEpoch = [] { return qint64(1); };
    parts.translationsDirectory = QStringLiteral(":/no-translations");
    parts.mainQmlUrl = QUrl(QStringLiteral("qrc:/client-tests/absent.qml"));
    return parts;
}

// Only fills in the factories. Nothing is made or logged until one is called, so the order of the
// assignments here has no bearing on the order in the log. The accessors on c are read at that
// moment too, not when this function runs.
inline Client::Parts recordingClientParts(ClientPartsLog& log)
{
    Client::Parts parts;
    parts.makeContainerService = [&log](Client& c) {
        return new RecordedService<ContainerService>(log, QStringLiteral("ContainerService"), c.coreService(), &c);
    };
    // Unlike most factories this one does not pass &c, so nothing given here ties the object to
    // the client; its "delete" entry appears when the holder of the pointer deletes it.
    parts.makeContactService = [&log](Client& c) {
        return new RecordedService<ContactService>(log, QStringLiteral("ContactService"), c.coreService());
    };
    parts.makeUiService = [&log](Client& c) {
        return new RecordedService<UiService_QML>(log, QStringLiteral("UiService_QML"), uiServicePartsForClientTests(),
                                                  &c);
    };
    parts.makeApplicationSettings = [&log](Client& c) {
        return new RecordedObject<ApplicationSettings>(log, QStringLiteral("ApplicationSettings"), &c);
    };
    parts.makeAccountService = [&log](Client& c) {
        return new RecordedService<AccountService>(log, QStringLiteral("AccountService"), c.coreService(), &c);
    };
    parts.makeAppLinkService = [&log](Client& c) {
        return new RecordedAppLinkService(log, QStringLiteral("AppLinkService"), &c);
    };
    parts.makeStatisticService = [&log](Client& c) {
        return new RecordedService<StatisticService>(log, QStringLiteral("StatisticService"), &c);
    };
    parts.makeChatService = [&log](Client& c) {
        return new RecordedService<ChatService>(log, QStringLiteral("ChatService"), c.coreService(), &c);
    };
    parts.makeContainerFileService = [&log](Client& c) {
        return new RecordedService<ContainerFileService>(log, QStringLiteral("ContainerFileService"), &c);
    };
    parts.makeShareHelper = [&log](Client& c) {
        return new RecordedObject<ShareHelper>(log, QStringLiteral("ShareHelper"), &c);
    };
    parts.makeDeviceService = [&log](Client& c) {
        return new RecordedService<DeviceService>(log, QStringLiteral("DeviceService"), c.coreService(), &c);
    };
    // The logged name is that of the class, while the registry snapshot names the type it is
    // looked up by: "AudioDeviceRepository" here, "IAudioDeviceRepository" there.
    parts.makeAudioDeviceRepository = [&log](Client& c) {
        return new RecordedRepository<AudioDeviceRepository>(log, QStringLiteral("AudioDeviceRepository"), c.core(),
                                                             &c);
    };
    parts.makeContactRepository = [&log](Client& c) {
        return new RecordedRepository<ContactRepository>(log, QStringLiteral("ContactRepository"), c.coreService(),
                                                         &c);
    };
    parts.makeChatRepository = [&log](Client& c) {
        return new RecordedRepository<ChatRepository>(log, QStringLiteral("ChatRepository"), c.coreService(), &c);
    };
    parts.makeFileRepository = [&log](Client& c) {
        return new RecordedCache<FileRepository>(log, QStringLiteral("FileRepository"), c.core(), &c);
    };
    parts.makeCallRepository = [&log](Client& c) {
        return new RecordedRepository<CallRepository>(log, QStringLiteral("CallRepository"), c.core(), &c);
    };
    // Takes the client's chat service as it is when the factory runs, so the making order of the
    // two matters.
    parts.makeMessageRepository = [&log](Client& c) {
        return new RecordedCache<MessageRepository>(log, QStringLiteral("MessageRepository"), c.coreService(),
                                                    c.chatService(), &c);
    };
    parts.makeLastMessageProvider = [&log](Client& c) {
        return new RecordedCache<LastMessageProvider>(log, QStringLiteral("LastMessageProvider"), &c);
    };
    // Draws on three other services through the client, so what it receives depends on their
    // having been made before it.
    parts.makeRegistrationService = [&log](Client& c) {
        return new RecordedService<RegistrationService>(log, QStringLiteral("RegistrationService"), c.accountService(),
                                                        c.containerService(), c.contactService(), &c);
    };
    parts.makeImportAccountDataService = [&log](Client& c) {
        return new RecordedObject<ImportAccountDataService>(log, QStringLiteral("ImportAccountDataService"), c.core());
    };
    return parts;
}
