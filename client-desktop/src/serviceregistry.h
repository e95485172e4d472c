#pragma once

#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

// The process-wide directory of repositories and a few services, keyed by the
// type they are registered under. The registry owns what it holds.
//
// Lookups come from core threads too, so get() hands out a shared reference:
// an object removed while a reader still holds it dies when the reader lets go
// (a QObject then dies on its own thread, through deleteLater).
class ServiceRegistry
{
public:
    ServiceRegistry() = default;
    ~ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // Created on first use; its entries are never deleted at process exit.
    static ServiceRegistry& instance();

    // Takes ownership unless the type is registered already (or the object is
    // null): then nothing changes and the caller keeps the object.
    template <class T>
    bool add(T* object)
    {
        if (!object)
            return false;
        std::unique_lock lock(mutex_);
        const std::type_index key(typeid(T));
        if (entries_.count(key))
            return false;
        entries_.emplace(key, std::shared_ptr<void>(object, &ServiceRegistry::destroy<T>));
        return true;
    }

    // The object registered under exactly T, or null.
    template <class T>
    std::shared_ptr<T> get() const
    {
        std::shared_lock lock(mutex_);
        const auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end())
            return {};
        return std::static_pointer_cast<T>(it->second);
    }

    // Erases the entry; the object is deleted once the lock is released, so
    // its destructor may use the registry.
    template <class T>
    void remove()
    {
        std::shared_ptr<void> removed;
        {
            std::unique_lock lock(mutex_);
            const auto it = entries_.find(std::type_index(typeid(T)));
            if (it == entries_.end())
                return;
            removed = std::move(it->second);
            entries_.erase(it);
        }
        removed.reset();
    }

private:
    template <class T>
    static void destroy(void* pointer)
    {
        T* object = static_cast<T*>(pointer);
        QObject* qobject = nullptr;
        if constexpr (std::is_base_of_v<QObject, T>)
            qobject = object;
        else if constexpr (std::is_polymorphic_v<T>)
            qobject = dynamic_cast<QObject*>(object);
        if (qobject && qobject->thread() != QThread::currentThread()) {
            qobject->deleteLater();
            return;
        }
        delete object;
    }

    // A standard lock rather than QReadWriteLock, so that ThreadSanitizer sees it.
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};
