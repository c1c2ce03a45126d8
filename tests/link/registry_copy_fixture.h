#pragma once
// What the tests of the registry copy and of the settings dialog's "Save" and "Load" share:
// the settings as a test value with a readable failure text, the copy file's opening lines and
// the copy of the designed settings as "Save" writes it.

#include "base/cp1251.h"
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

} // namespace kavrel::registry_copy_fixture
