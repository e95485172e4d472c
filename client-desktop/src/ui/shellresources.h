#pragma once

// Makes the program's resource tree beside its QML modules available: the
// main window "qrc:/qml/application.qml", the top-level views under
// "qrc:/qml/" and the catalogue "client-desktop" under ":/i18n". Safe to
// call more than once.
void registerShellResources();
