#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// QML singleton: whether what the user wants to put into a chat (files picked,
// dropped or copied, image data pasted or dropped) can be sent, against the
// core's attachment limits; a status per file and one overall, and on
// acceptance the accepted files or the image for the chat view to send. Only
// local files are examined; nothing is fetched. GUI thread.
class ShareHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong maxFileSize READ maxFileSize NOTIFY maxFileSizeChanged)
    Q_PROPERTY(int maxFilesCount READ maxFilesCount NOTIFY maxFilesCountChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QList<QUrl> fileUrls READ fileUrls NOTIFY fileUrlsChanged)
    Q_PROPERTY(QVariantMap fileToStatus READ fileToStatus NOTIFY fileToStatusChanged)
    Q_PROPERTY(QVariantMap imageData READ imageData NOTIFY imageDataChanged)
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY draggingChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY canShareChanged)

public:
    enum Status { NoInput, InvalidInput, InsufficientRights, TooManyFiles, SizeTooBig, Directory, Acceptable };
    Q_ENUM(Status)

    explicit ShareHelper(QObject* parent = nullptr);

    qlonglong maxFileSize() const { return maxFileSize_; }
    int maxFilesCount() const { return maxFilesCount_; }
    Status status() const { return status_; }
    QVariant input() const { return input_; }
    QList<QUrl> fileUrls() const { return fileUrls_; }
    QVariantMap fileToStatus() const { return fileToStatus_; }
    QVariantMap imageData() const { return imageData_; }
    bool dragging() const { return dragging_; }
    void setDragging(bool dragging);
    // Outside a drag, works out the clipboard's status first. Input given by
    // setInput is kept: a binding that re-reads this does not lose it.
    bool canShare();

signals:
    void statusChanged();
    void inputChanged();
    void fileUrlsChanged();
    void fileToStatusChanged();
    void imageDataChanged();
    void canShareChanged();
    void maxFileSizeChanged();
    void maxFilesCountChanged();
    void draggingChanged();
    void submitFiles(QList<QUrl> files);
    void submitSomeFiles(QList<QUrl> files);
    void submitImageData(QVariantMap imageData);

public slots:
    void setInput(QVariant input);
    void processClipboard();
    void accept();
    void clear();
    void removeFilesWithError();

private slots:
    void onImageDataChanged();

private:
    struct Outcome
    {
        Status status = NoInput;
        QList<QUrl> fileUrls;
        QVariantMap fileToStatus;
        QVariantMap imageData;
    };

    void requestLimits();
    void applyLimits(qint64 maxFileSize, short maxFilesCount);
    Outcome checkFiles(const QList<QUrl>& urls) const;
    Outcome checkImageData(const QByteArray& bytes) const;
    Outcome clipboardOutcome() const;
    void apply(const Outcome& outcome);
    void setStatus(Status status);
    void setInputValue(const QVariant& input);
    void setFileUrls(const QList<QUrl>& urls);
    void setFileToStatus(const QVariantMap& map);
    void setImageData(const QVariantMap& data);

    QVariant input_;
    QList<QUrl> fileUrls_;
    QVariantMap imageData_;
    Status status_ = NoInput;
    QVariantMap fileToStatus_;
    qint64 maxFileSize_ = 0;
    quint16 maxFilesCount_ = 0;
    bool dragging_ = false;
};
