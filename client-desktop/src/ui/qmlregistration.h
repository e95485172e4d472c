#pragma once

#include "iuiclient.h"

#include <QQmlEngine>
#include <QString>

// The forms in which the program's classes are made known to QML, all at
// version 1.0.
namespace QmlRegistration {

inline constexpr char kProjectUri[] = "com.desktop.project";
inline constexpr char kProjectModelsUri[] = "com.desktop.project.models";
inline constexpr char kModelsUri[] = "com.desktop.models";

inline QString cannotCreateReason(const char* qmlName)
{
    return QStringLiteral("Cannot create ") + QLatin1String(qmlName) + QStringLiteral(" in QML");
}

// QML builds it in place, without parent, and owns it.
template <class T>
void creatable(const char* uri, const char* qmlName)
{
    qmlRegisterType<T>(uri, 1, 0, qmlName);
}

// QML reads its enums and objects handed over, and may not build one.
template <class T>
void uncreatable(const char* uri, const char* qmlName, const QString& reason)
{
    qmlRegisterUncreatableType<T>(uri, 1, 0, qmlName, reason);
}

template <class T>
void uncreatable(const char* uri, const char* qmlName)
{
    uncreatable<T>(uri, qmlName, cannotCreateReason(qmlName));
}

// A meta-object without a class (a Q_NAMESPACE): enums only.
inline void enumsOnly(const QMetaObject& metaObject, const char* uri, const char* qmlName)
{
    qmlRegisterUncreatableMetaObject(metaObject, uri, 1, 0, qmlName, cannotCreateReason(qmlName));
}

using Provider = QObject* (*)(QQmlEngine*, QJSEngine*);

template <class T>
void singleton(const char* uri, const char* qmlName, Provider provider)
{
    qmlRegisterSingletonType<T>(uri, 1, 0, qmlName, provider);
}

// Singleton providers. A new object per engine, which the engine deletes:
template <class T>
QObject* newInstance(QQmlEngine*, QJSEngine*)
{
    return new T;
}

template <class T>
QObject* newEngineChild(QQmlEngine* engine, QJSEngine*)
{
    return new T(engine);
}

// An object of the program's: the engine never deletes it.
inline QObject* programOwned(QObject* object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// The Client's object, null without a Client.
template <class T, T* (IUiClient::*accessor)()>
QObject* clientObject(QQmlEngine*, QJSEngine*)
{
    IUiClient* client = IUiClient::instance();
    return client ? programOwned((client->*accessor)()) : nullptr;
}

}  // namespace QmlRegistration
