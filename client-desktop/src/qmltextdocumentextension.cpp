/*
 * Applies the pending text when QML completes the element, with the flag already set.
 */
#include "qmltextdocumentextension.h"

QmlTextDocumentExtension::QmlTextDocumentExtension(QObject* parent)
    : TextDocumentExtension(parent)
{
}

void QmlTextDocumentExtension::componentComplete()
{
    complete_ = true;
    applyPendingText();
}
