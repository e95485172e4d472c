#pragma once

#include <QObject>
#include <QString>

class QThread;

// Where loading of a desktop object stands. The object belongs to the thread
// that made it (the GUI thread for entities): writing it from another thread
// is reported as a soft assertion.
class ILoadable
{
    Q_GADGET
public:
    enum LoadState {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2,
        LoadFailed = 3,
    };
    Q_ENUM(LoadState)

    ILoadable();
    virtual ~ILoadable();

    LoadState loadState() const { return loadState_; }
    // Why loading failed; empty unless the state is LoadFailed.
    const QString& errorText() const { return errorText_; }

    bool isNotLoaded() const { return loadState_ == NotLoaded; }
    bool isLoading() const { return loadState_ == Loading; }
    bool isLoaded() const { return loadState_ == Loaded; }

    void setLoading();
    void setLoaded();
    void setLoadError(const QString& text);
    void resetLoadState();

protected:
    // Every write of a derived object goes through here.
    void checkWritingThread() const;
    template <typename Field, typename Value>
    void writeField(Field& field, const Value& value)
    {
        checkWritingThread();
        field = value;
    }

private:
    void setLoadState(LoadState state, const QString& error);

    QThread* const ownerThread_;
    LoadState loadState_ = NotLoaded;
    QString errorText_;
};
