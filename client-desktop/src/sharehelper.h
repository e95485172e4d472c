#pragma once

#include <QObject>

// Checks what the user pastes or drops for sharing. Stand-in: only the object
// for now; the full class is still to come.
class ShareHelper : public QObject
{
    Q_OBJECT

public:
    explicit ShareHelper(QObject* parent = nullptr);
    ~ShareHelper() override;
};
