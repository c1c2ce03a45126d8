// What becomes of the bytes on the line when the port closes: those the console wrote reach
// the far end, however many the system still held, and the port is released.

#include "link/qt/com_port.h"
#include "support/pty_peer.h"

#include <QTest>

using kavrel::ComPort;

class TestPortClose : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenBytesOutliveTheClose_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a command") << QByteArray("<RESET;>");
        // More than the far end's reading side takes in before its reader runs: the rest waits
        // in the system's buffers when the port closes.
        QByteArray many;
        for (int i = 0; many.size() < 8000; ++i)
            many += "<X_goPOS=" + QByteArray::number(i) + ";>";
        QTest::newRow("8,000 bytes not yet read") << many;
    }
    void writtenBytesOutliveTheClose() {
        QFETCH(QByteArray, bytes);
        PtyPeer peer;
        ComPort port;
        kavrel::PortSettings settings = port.Settings();
        settings.port = peer.slavePath().toStdString();
        port.SetSettings(settings);
        port.Open();
        port.WriteStr(bytes.toStdString());
        port.Close();
        QVERIFY(!port.Connected());
        QCOMPARE(peer.readAtLeast(static_cast<int>(bytes.size())), bytes);
    }
};

QTEST_MAIN(TestPortClose)
#include "test_port_close.moc"
