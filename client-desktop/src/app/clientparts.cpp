// The program's own parts of the client: every service and repository as
// the desktop builds it.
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

// Nothing is constructed here: each lambda runs only when the client calls it, and reads the core,
// the core service and sibling services from the client at that moment. The creation order in
// Parts therefore matters, since a factory that asks for a service not yet made gets null.
Client::Parts Client::programParts()
{
    Parts parts;
    // Has the client as parent and is held by it in a unique_ptr too; deleting the member first
    // takes it out of the parent's children, so it is not deleted twice.
    parts.makeContainerService = [](Client& c) { return new ContainerService(c.coreService(), &c); };
    // A member without a parent: the client deletes it itself.
    parts.makeContactService = [](Client& c) { return new ContactService(c.coreService()); };
    parts.makeUiService = [](Client& c) { return new UiService_QML(&c); };
    parts.makeApplicationSettings = [](Client& c) { return new ApplicationSettings(&c); };
    parts.makeAccountService = [](Client& c) { return new AccountService(c.coreService(), &c); };
    parts.makeAppLinkService = [](Client& c) {
        auto* service = new AppLinkService(&c);
        service->setCoreService(c.coreService());
        return service;
    };
    parts.makeStatisticService = [](Client& c) { return new StatisticService(c.coreService(), &c); };
    parts.makeChatService = [](Client& c) {
        // The client is the connection's context object, so the lambda runs in the client's thread
        // and the connection ends with the client it captures by reference.
        auto* service = new ChatService(c.coreService(), &c);
        // The UI service shows the failures the user must see.
        QObject::connect(service, &ChatService::alertRequested, &c, [&c](const QString& text, int durationMsecs) {
            // Looked up at each alert, as the UI service may be gone by then; the alert is then
            // dropped.
            if (UiServiceInterface* ui = c.uiService())
                ui->alert(text, durationMsecs);
        });
        return service;
    };
    parts.makeContainerFileService = [](Client& c) { return new ContainerFileService(c.coreService(), &c); };
    parts.makeShareHelper = [](Client& c) { return new ShareHelper(&c); };
    parts.makeDeviceService = [](Client& c) { return new DeviceService(c.coreService(), &c); };
    parts.makeAudioDeviceRepository = [](Client& c) { return new AudioDeviceRepository(c.core(), &c); };
    parts.makeContactRepository = [](Client& c) { return new ContactRepository(c.coreService(), &c); };
    parts.makeChatRepository = [](Client& c) {
        // Both setters read the client once, here, so the app link and chat services must already
        // exist.
        auto* repository = new ChatRepository(c.coreService(), &c);
        repository->setAppLinkService(c.appLinkService());
        repository->setChatService(c.chatService());
        return repository;
    };
    parts.makeFileRepository = [](Client& c) { return new FileRepository(c.core(), &c); };
    parts.makeCallRepository = [](Client& c) { return new CallRepository(c.core(), &c); };
    parts.makeMessageRepository = [](Client& c) {
        // Needs the chat service too, here at construction.
        return new MessageRepository(c.coreService(), c.chatService(), &c);
    };
    parts.makeLastMessageProvider = [](Client& c) { return new LastMessageProvider(&c); };
    parts.makeRegistrationService = [](Client& c) {
        // Takes services from both setCore and initialize, so the first request must come after
        // both.
        return new RegistrationService(c.accountService(), c.containerService(), c.contactService(), &c);
    };
    // Gets no parent, so the client's destruction does not delete it through the object tree: the
    // caller has to see to that.
    parts.makeImportAccountDataService = [](Client& c) { return new ImportAccountDataService(c.core()); };
    return parts;
}
