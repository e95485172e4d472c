#pragma once

#include <QByteArray>
#include <QEvent>
#include <QPointer>

#include <functional>

class QObject;

// Carries a function to the thread of its receiver. Qt's default handling
// ignores the event and destroys it; the function runs from the destructor, on
// the receiver's thread, and only while the receiver still exists.
class PostFuncEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(0xFFFE);

    // deliveredTo is the object the event is posted to: the receiver itself, or
    // the application object when the receiver has no thread. onDropped, when
    // set, is called instead of the function whenever the function does not run.
    PostFuncEvent(QObject* receiver, QObject* deliveredTo, std::function<void()> func, QByteArray name,
                  std::function<void()> onDropped = {});
    ~PostFuncEvent() override;

    PostFuncEvent(const PostFuncEvent&) = delete;
    PostFuncEvent& operator=(const PostFuncEvent&) = delete;

private:
    bool runsHere() const;

    QByteArray name_;
    std::function<void()> func_;
    QPointer<QObject> receiver_;
    QPointer<QObject> deliveredTo_;
    std::function<void()> onDropped_;
};
