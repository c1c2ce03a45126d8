// The console and the virtual controller together, both real: kavrel-sim serves a
// pseudo-terminal behind a link, and the window opens that link as its serial port, the way
// the demo runs. Positions make the round trip in pulses and come back in length units, an
// output loops back to its input, an axis homes to the home position of the parameter file,
// and a pulled cable closes the port.

#include "support/console_fixture.h"
#include "support/sim_process.h"

#include "link/qt/com_port.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

namespace {

// A length as the console writes it, with the decimal separator of the regional settings.
QString Length(const char* text) {
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

QStringList CurrentCoordinates(ConsoleFixture& console) {
    QStringList texts;
    for (const char* name : {"Edit46", "Edit47", "Edit48", "Edit49", "Edit50"})
        texts << console.get<QLineEdit>(name)->text();
    return texts;
}

} // namespace

class TestE2eSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every axis of the sample parameter file is scaled 4000 pulses per 5 length units, and
    // its home position is 1 length unit.
    void positionsInputsAndHoming() {
        ConsoleFixture console;
        const QString link = console.folder() + "/ttyKAVREL";
        SimProcess sim;
        QVERIFY2(sim.serve(link), sim.errors().constData());
        console.usePort(link);
        console.openPort();

        console.get<QLineEdit>("Edit_Data")
            ->setText("X_setPos1200;Y_setPos-400;A_setPos4000;B_setPos8;");
        console.click("Button_Send");
        console.click("But_getPos");
        QTRY_VERIFY(!console.get<QLineEdit>("Edit50")->text().isEmpty());
        QCOMPARE(console.boxes.texts(), QStringList()); // no reception failure
        QCOMPARE(CurrentCoordinates(console),
                 (QStringList{Length("1.5"), Length("-0.5"), "0", "5", Length("0.01")}));
        QTRY_COMPARE(console.lines("Memo1").mid(console.lines("Memo1").size() - 3),
                     (QStringList{"---Beg----", "X_pos=1200;", "----End----"}));

        console.get<QCheckBox>("OutBox3")->click();
        QTRY_VERIFY(console.get<QCheckBox>("CheckBox3")->isChecked());
        for (int n = 1; n <= 16; ++n) {
            if (n != 3)
                QVERIFY2(
                    !console.get<QCheckBox>(qPrintable(QString("CheckBox%1").arg(n)))->isChecked(),
                    qPrintable(QString::number(n)));
        }

        // The home position goes out in pulses from its caption, then X moves there from 1200,
        // reporting every tenth of its way.
        QCOMPARE(console.get<QLineEdit>("Edit23")->text(), QStringLiteral("1"));
        QTest::mouseClick(console.get<QLabel>("Label73"), Qt::LeftButton);
        const qsizetype received = console.lines("Memo").size();
        console.click("SpeedButton6");
        QTRY_COMPARE_WITH_TIMEOUT(console.get<QLineEdit>("Edit46")->text(), QStringLiteral("1"),
                                  10000);
        QStringList reports;
        for (const QString& line : console.lines("Memo").mid(received))
            if (line.startsWith("X_pos=")) reports << line;
        QStringList expected;
        for (int k = 1; k <= 10; ++k)
            expected << QString("X_pos=%1;").arg(1200 - 40 * k);
        QCOMPARE(reports, expected);
        QCOMPARE(console.boxes.texts(), QStringList());
    }

    void pulledCableClosesThePort() {
        ConsoleFixture console;
        const QString link = console.folder() + "/ttyKAVREL";
        SimProcess sim;
        QVERIFY2(sim.serve(link, {"--hangup-after", "3"}), sim.errors().constData());
        console.usePort(link);
        console.openPort();
        QTRY_COMPARE_WITH_TIMEOUT(console.get<QLabel>("Label29")->text(),
                                  QString::fromUtf8("Сбой порта!!!"), 20000);
        QVERIFY(!console.port().Connected());
        QCOMPARE(console.get<QPushButton>("Button_Open")->text(), QStringLiteral("Open"));
        QCOMPARE(console.boxes.texts(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(sim.process.state(), QProcess::NotRunning, 10000);
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
    }
};

QTEST_MAIN(TestE2eSim)
#include "test_e2e_sim.moc"
