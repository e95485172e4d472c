#pragma once

#include <functional>

class AppLinkService;
class ApplicationSettings;
class IChatService;
class IContactService;
class IContainerFileService;
class ImageViewerProvider;

// How objects that QML or the repositories create without arguments (list
// models, presenters, entries) reach a service of the running client. The
// composition layer above sets the lookup; it is asked at each use, so
// nothing keeps a stale pointer. GUI thread.
template <class Service>
class ServiceLookup
{
public:
    using Lookup = std::function<Service*()>;

    // An empty lookup makes current() null.
    static void set(Lookup lookup) { slot() = std::move(lookup); }
    // Null while there is no client or it has no such service.
    static Service* current()
    {
        const Lookup& lookup = slot();
        return lookup ? lookup() : nullptr;
    }

private:
    static Lookup& slot()
    {
        static Lookup lookup;
        return lookup;
    }
};

using AppLinkServiceLookup = ServiceLookup<AppLinkService>;
using ApplicationSettingsLookup = ServiceLookup<ApplicationSettings>;
using ChatServiceLookup = ServiceLookup<IChatService>;
using ContactServiceLookup = ServiceLookup<IContactService>;
using ContainerFileServiceLookup = ServiceLookup<IContainerFileService>;
// The engine's "ImageViewerProvider".
using ImageViewerProviderLookup = ServiceLookup<ImageViewerProvider>;
