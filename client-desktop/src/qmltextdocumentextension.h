#pragma once

#include "textdocumentextension.h"

#include <QQmlParserStatus>

// The element QML creates (as "TextDocumentExtension"): a text handed over
// before the target's document is known is shown once QML completes it.
class QmlTextDocumentExtension : public TextDocumentExtension, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit QmlTextDocumentExtension(QObject* parent = nullptr);

    bool isComponentComplete() const override { return complete_; }

    void classBegin() override {}
    void componentComplete() override;

private:
    bool complete_ = false;
};
