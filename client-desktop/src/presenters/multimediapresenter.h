#pragma once

#include "int64.h"
#include "models/filelistmodel.h"
#include "multimedia/multimediaplayer.h"

#include <QAbstractVideoSurface>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

// The full-screen viewer of a chat's media: one image or one audio/video
// attachment at a time, stepped through in the chat's image list. Gets the
// current item's bytes once per chat load (asking for a download when they
// are not on the device, exporting them from the container into memory when
// they are), hands images to the viewer's image provider and audio/video to
// its own player, and saves the current item to a file. GUI thread only.
class MultimediaPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(Int64 messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(int position READ position NOTIFY positionChanged)
    Q_PROPERTY(Int64 senderId READ senderId NOTIFY senderIdChanged)
    Q_PROPERTY(Int64 size READ size NOTIFY sizeChanged)
    Q_PROPERTY(QDateTime dateTime READ dateTime NOTIFY dateTimeChanged)
    Q_PROPERTY(QUrl thumbnailUrl READ thumbnailUrl NOTIFY thumbnailUrlChanged)
    Q_PROPERTY(bool downloadError READ downloadError NOTIFY downloadErrorChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(bool multimediaMode READ multimediaMode WRITE setMultimediaMode NOTIFY multimediaModeChanged)
    Q_PROPERTY(QAbstractVideoSurface* videoSurface READ videoSurface WRITE setVideoSurface NOTIFY videoSurfaceChanged)
    Q_PROPERTY(bool playingMultimedia READ playingMultimedia NOTIFY playingMultimediaChanged)
    Q_PROPERTY(Int64 multimediaDuration READ multimediaDuration NOTIFY multimediaDurationChanged)
    Q_PROPERTY(int multimediaPosition READ multimediaPosition WRITE setMultimediaPosition NOTIFY multimediaPositionChanged)
    Q_PROPERTY(int multimediaVolume READ multimediaVolume WRITE setMultimediaVolume NOTIFY multimediaVolumeChanged)
    Q_PROPERTY(int multimediaRewindStep READ multimediaRewindStep NOTIFY multimediaRewindStepChanged)
    Q_PROPERTY(int multimediaRewindThreshold READ multimediaRewindThreshold NOTIFY multimediaRewindThresholdChanged)
    Q_PROPERTY(int multimediaHasAudio READ multimediaHasAudio NOTIFY multimediaHasAudioChanged)
    Q_PROPERTY(int multimediaHasVideo READ multimediaHasVideo NOTIFY multimediaHasVideoChanged)
    // The player gave up on the current media, so that the window can say
    // so instead of waiting for it.
    Q_PROPERTY(bool multimediaError READ multimediaError NOTIFY multimediaErrorChanged)

public:
    // What is known of an item's bytes, per message id.
    enum TransferState {
        TransferNone = 0,
        DownloadRequested = 1,
        ExportRequested = 2,
        BytesReceived = 3,
        ExportFailed = 4,
    };

    // The window rewinds only media of at least the threshold, by the step.
    static constexpr int kRewindStepMs = 15000;
    static constexpr int kRewindThresholdMs = 30000;

    explicit MultimediaPresenter(QObject* parent = nullptr);
    ~MultimediaPresenter() override;

    Int64 chatId() const { return chatId_; }
    Int64 messageId() const { return messageId_; }
    QString fileName() const { return fileName_; }
    int count() const { return count_; }
    QString name() const { return name_; }
    QUrl url() const { return url_; }
    int position() const { return position_; }
    Int64 senderId() const { return senderId_; }
    Int64 size() const { return size_; }
    QDateTime dateTime() const { return dateTime_; }
    QUrl thumbnailUrl() const { return thumbnailUrl_; }
    bool downloadError() const { return downloadError_; }
    double downloadProgress() const { return downloadProgress_; }
    bool multimediaMode() const { return multimediaMode_; }
    QAbstractVideoSurface* videoSurface() const { return player_.videoSurface(); }
    bool playingMultimedia() const { return playingMultimedia_; }
    Int64 multimediaDuration();
    int multimediaPosition() const { return int(player_.position()); }
    int multimediaVolume() const { return player_.volume(); }
    int multimediaRewindStep() const { return kRewindStepMs; }
    int multimediaRewindThreshold() const { return kRewindThresholdMs; }
    int multimediaHasAudio() const { return player_.hasAudioStream() ? 1 : 0; }
    int multimediaHasVideo() const { return player_.hasVideoStream() ? 1 : 0; }
    bool multimediaError() const { return player_.state() == MultimediaPlayer::Error; }

    void setChatId(Int64 chatId);
    void setMessageId(Int64 messageId);
    void setFileName(const QString& fileName);
    void setMultimediaMode(bool multimediaMode);
    void setVideoSurface(QAbstractVideoSurface* surface);
    void setMultimediaPosition(int position);
    void setMultimediaVolume(int volume);

    TransferState transferState(qint64 messageId) const { return TransferState(transferStates_.value(messageId)); }
    FileListModel* model() { return &model_; }
    // Tests set its clock and audio sink.
    MultimediaPlayer* player() { return &player_; }

    // Get the current item's bytes.
    Q_INVOKABLE void uploadAttachment();

public slots:
    void nextAttachment();
    void previousAttachment();
    // filePath: a file URL, as the save dialog gives it.
    void saveToDisk(QString filePath);
    void playMultimedia();
    void pauseMultimedia();

signals:
    void chatIdChanged();
    void messageIdChanged();
    void fileNameChanged();
    void countChanged();
    void nameChanged();
    void urlChanged();
    void positionChanged();
    void senderIdChanged();
    void sizeChanged();
    void dateTimeChanged();
    void thumbnailUrlChanged();
    void downloadErrorChanged();
    void downloadProgressChanged();
    void multimediaModeChanged();
    void playingMultimediaChanged();
    void videoSurfaceChanged();
    void multimediaVolumeChanged();
    void multimediaDurationChanged();
    void multimediaPositionChanged();
    void videoPlaybackFinished();
    // Never emitted: the values are constants.
    void multimediaRewindStepChanged();
    void multimediaRewindThresholdChanged();
    void multimediaHasAudioChanged();
    void multimediaHasVideoChanged();
    void multimediaErrorChanged();

private slots:
    void onChatIdChanged();
    void onMessageIdChanged();
    void onFileNameChanged();
    void onModelCountChanged();
    void onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void onModelRowsRemoved(const QModelIndex& parent, int first, int last);
    void onFileExportError(qint64 messageId, qint64 chatId);
    void onFileExportFinished(qint64 messageId, QByteArray data);
    void onExportProgressValueChanged(qint64 messageId, qint64 chatId, double progress);
    void onPlayerStateChanged();

private:
    void makeConnections();
    void updateCurrentItem(qint64 id);
    void clearCurrentItem();
    bool saveMedia(const QString& target);
    bool saveImage(const QString& target);

    void setCount(int count);
    void setName(const QString& name);
    void setUrl(const QUrl& url);
    void setPosition(int position);
    void setSenderId(qint64 senderId);
    void setSize(qint64 size);
    void setDateTime(const QDateTime& dateTime);
    void setThumbnailUrl(const QUrl& url);
    void setDownloadError(bool error);
    void setDownloadProgress(double progress);
    void setPlayingMultimedia(bool playing);

    FileListModel model_;
    qint64 chatId_ = 0;
    qint64 messageId_ = 0;
    QString fileName_;
    int count_ = 0;
    QString name_;
    QUrl url_;
    int position_ = 0;
    qint64 senderId_ = 0;
    qint64 size_ = 0;
    QDateTime dateTime_;
    QUrl thumbnailUrl_;
    bool downloadError_ = false;
    double downloadProgress_ = 0;
    QHash<qint64, int> transferStates_;
    bool multimediaMode_ = false;
    MultimediaPlayer player_;
    bool playingMultimedia_ = false;
    bool playerError_ = false;
    // What the player was given, for saving.
    QByteArray media_;
};
