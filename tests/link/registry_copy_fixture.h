#pragma once
// What the tests of the registry copy and of the settings dialog's "Save" and "Load" share:
// the settings as a test value with a readable failure text, the copy file's opening lines, the
// copy of the designed settings as "Save" writes it, the settings "Load" starts from and falls
// back to, and the message of a failure.

#include "base/cp1251.h"
#include "base/error.h"
#include "link/port_settings.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <functional>

Q_DECLARE_METATYPE(kavrel::PortSettings)

namespace kavrel {

inline char* toString(const PortSettings& s) {
    return qstrdup(QStringLiteral("port \"%1\" baud %2 custom %3 data %4 stop %5 parity %6 "
                                  "flow dtr %7 rts %8 cts %9 dsr %10 xon %11/%12")
                       .arg(QString::fromStdString(cp1251::ToUtf8(s.port)))
                       .arg(s.baudRate)
                       .arg(s.customBaudRate)
                       .arg(s.dataBits)
                       .arg(int(s.stopBits))
                       .arg(int(s.parity))
                       .arg(int(s.flow.dtr))
                       .arg(int(s.flow.rts))
                       .arg(s.flow.outCts)
                       .arg(s.flow.outDsr)
                       .arg(s.flow.xonXoffOut)
                       .arg(s.flow.xonXoffIn)
                       .toUtf8()
                       .constData());
}

} // namespace kavrel

namespace kavrel::registry_copy_fixture {

inline const QByteArray kHead = "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Morvik\\ComPort]\n";

inline const QByteArray kDesignedFile = kHead + "\"Port\"=\"COM4\"\n"
                                                "\"BaudRate\"=\"115200\"\n"
                                                "\"StopBits\"=\"1\"\n"
                                                "\"DataBits\"=\"8\"\n"
                                                "\"Parity\"=\"None\"\n"
                                                "\"FlowControl\"=\"None\"\n";

// The settings with one change made to them, by default to the designed ones.
inline PortSettings With(const std::function<void(PortSettings&)>& change,
                         PortSettings settings = PortSettings{}) {
    change(settings);
    return settings;
}

// The settings every "Load" row starts from: unlike the designed ones and unlike what "Load"
// falls back to, so that what a row changes and what it keeps both show.
inline PortSettings Before() {
    return With([](PortSettings& s) {
        s.port = "COM2";
        s.baudRate = 38400;
        s.customBaudRate = 31250;
        s.dataBits = 7;
        s.stopBits = StopBits::Two;
        s.parity = Parity::Even;
        s.flow.rts = RtsControl::Handshake;
        s.flow.outCts = true;
    });
}

// What "Load" gives from a key without values: every setting at its fall-back, the flow
// control and the custom rate left as they were.
inline PortSettings FallBack() {
    return With(
        [](PortSettings& s) {
            s.port.clear();
            s.baudRate = 9600;
            s.dataBits = 8;
            s.stopBits = StopBits::One;
            s.parity = Parity::None;
        },
        Before());
}

// The message of what action threw, or an empty text when it ended without a failure.
inline QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace kavrel::registry_copy_fixture
