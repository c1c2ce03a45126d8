#pragma once
// What a test of the real kavrel binary with a pseudo-terminal as its port makes before it
// starts the program (support/console_process.h): a temporary folder to run it in, the
// pseudo-terminal, and under the folder's "config" the settings copy that names the
// pseudo-terminal as the port, so that "Load" sets it.

#include "support/console_process.h"
#include "support/pty_peer.h"

#include <QString>
#include <QTemporaryDir>

struct ConsoleProcessSetup {
    QTemporaryDir folder;
    PtyPeer peer;
    // The configuration folder to start the program with.
    const QString config = folder.filePath("config");
    // The settings copy in it; empty when it could not be written.
    const QString copy = WritePortSetting(config, peer.slavePath());

    // Whether the folder and the settings copy are there.
    bool ready() const { return folder.isValid() && !copy.isEmpty(); }
};
