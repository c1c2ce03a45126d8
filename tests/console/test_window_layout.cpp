// The main window as designed: caption, controls at their places with their design names,
// no caption clipped, the focus order, and scroll bars when the window is small.

#include "support/console_fixture.h"

#include "console/own_backdrop.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

// Checks the main window against its design: captions, geometry, focus order, scrolling, and how
// the controls are painted. Each test that needs the window builds its own console fixture, so no
// state passes from one test or data row to the next, and looks controls up by object name;
// renaming a control therefore breaks tests here. Most tests read geometry and text without
// showing the form. The scrolling and painting tests show it first, and the tests of received data
// open the port and drive the console from the fixture's other end.
class TestWindowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowAsDesigned() {
        ConsoleFixture console;
        QCOMPARE(console.form().objectName(), QStringLiteral("Form1"));
        QCOMPARE(console.form().windowTitle(),
                 QString::fromUtf8("Kavrel Для версии 5 Ziva 1.4 29.06.20"));
        QCOMPARE(console.form().pos(), QPoint(108, 89));
        // QMainWindow::menuBar() and statusBar() create an empty bar when there is none, so asking
        // through them would add what this test denies. menuWidget() and findChild only look.
        QVERIFY(!console.form().menuWidget());
        QVERIFY(!console.form().findChild<QStatusBar*>());
        // pixelSize() is -1 for a font sized in points, so this also holds the form to a font set
        // in pixels.
        QCOMPARE(console.form().font().pixelSize(), 11);
    }

    // Each place is relative to the named parent, not to the window. Edit19 at 104,16 in
    // GroupBox6, itself at 244,2 in Client, is therefore at 348,18 in the client area.
    void controlsAtTheirPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("caption");
        const QString client = "Client";
        // clang-format off
        QTest::newRow("receive log") << "Memo" << client << QRect(3, 8, 145, 353) << "";
        QTest::newRow("command log") << "Memo1" << client << QRect(656, 448, 537, 121) << "";
        QTest::newRow("output caption") << "Label7" << client << QRect(160, 11, 33, 13) << "OutPut";
        QTest::newRow("input caption") << "Label52" << client << QRect(214, 11, 25, 13) << "InPut";
        QTest::newRow("output box 1") << "OutBox1" << client << QRect(166, 32, 17, 17) << "";
        QTest::newRow("output box 16") << "OutBox16" << client << QRect(166, 272, 17, 17) << "";
        QTest::newRow("input box 1") << "CheckBox1" << client << QRect(222, 32, 17, 17) << "";
        QTest::newRow("input box 16") << "CheckBox16" << client << QRect(222, 272, 17, 17) << "";
        // The one-pixel offsets are part of the design and must not be evened out: output number 1
        // is at x 154 but number 9 at 153, and the X homing button is at y 377 but the Y one at
        // 376.
        QTest::newRow("output number 1 one pixel right") << "Label9" << client << QRect(154, 35, 6, 13) << "1";
        QTest::newRow("output number 9") << "Label19" << client << QRect(153, 161, 6, 13) << "9";
        QTest::newRow("output number 10") << "Label20" << client << QRect(153, 177, 12, 13) << "10";
        QTest::newRow("input number 14 one pixel left") << "Label49" << client << QRect(208, 241, 12, 13) << "14";
        QTest::newRow("input number 16") << "Label51" << client << QRect(209, 273, 12, 13) << "16";
        // The five panels stand 192 pixels apart and are 185 wide, which leaves 7 pixels between
        // neighbours. The last one ends at 1012 + 185 = 1197.
        QTest::newRow("panel X") << "GroupBox6" << client << QRect(244, 2, 185, 407) << "Axas X";
        QTest::newRow("panel Y") << "GroupBox5" << client << QRect(436, 2, 185, 407) << "Axas Y";
        QTest::newRow("panel Z") << "GroupBox4" << client << QRect(628, 2, 185, 407) << "Axas Z";
        QTest::newRow("panel A") << "GroupBox1" << client << QRect(820, 2, 185, 407) << "Axas A";
        QTest::newRow("panel B") << "GroupBox2" << client << QRect(1012, 2, 185, 407) << "Axas B";
        // The rows follow no single formula, so their places are written out. Rows 1, 5 and 8 fit
        // a step of 24 (16, 112, 184), but row 10 is at 231 instead of 232, row 13 at 303 instead
        // of 304 and row 14 at 329 instead of 328.
        QTest::newRow("X row 1 field") << "Edit19" << "GroupBox6" << QRect(104, 16, 73, 21) << "";
        QTest::newRow("Y row 5 field") << "Edit14" << "GroupBox5" << QRect(104, 112, 73, 21) << "";
        QTest::newRow("Z row 8 field") << "Edit44" << "GroupBox4" << QRect(104, 184, 73, 21) << "";
        QTest::newRow("A row 10 field") << "Edit68" << "GroupBox1" << QRect(104, 231, 73, 21) << "";
        QTest::newRow("B row 13 field") << "Edit75" << "GroupBox2" << QRect(104, 303, 73, 21) << "";
        QTest::newRow("X row 14 field") << "Edit27" << "GroupBox6" << QRect(104, 329, 73, 21) << "";
        QTest::newRow("B current coordinate") << "Edit50" << "GroupBox2" << QRect(104, 353, 73, 21) << "";
        QTest::newRow("X homing one pixel lower") << "SpeedButton6" << "GroupBox6" << QRect(5, 377, 83, 22) << "Базировать";
        QTest::newRow("Y homing") << "SpeedButton4" << "GroupBox5" << QRect(5, 376, 83, 22) << "Базировать";
        QTest::newRow("X import") << "SpeedButton7" << "GroupBox6" << QRect(95, 376, 83, 22) << "Импорт";
        QTest::newRow("B import") << "SpeedButton10" << "GroupBox2" << QRect(95, 376, 83, 22) << "Импорт";
        QTest::newRow("Clean") << "But_Clear" << client << QRect(312, 420, 57, 25) << "Clean";
        QTest::newRow("Show all") << "But_GET_ALL" << client << QRect(375, 420, 138, 25) << "Show all";
        QTest::newRow("positions") << "But_getPos" << client << QRect(519, 421, 138, 25) << "Показать координаты";
        QTest::newRow("emergency stop") << "But_E_STOP" << client << QRect(659, 421, 118, 25) << "STOP";
        QTest::newRow("Reset") << "SpeedButton11" << client << QRect(786, 421, 57, 25) << "Reset";
        QTest::newRow("port group") << "Set_ComPort" << client << QRect(8, 412, 297, 49) << "Set ComPort";
        QTest::newRow("Open") << "Button_Open" << "Set_ComPort" << QRect(4, 15, 65, 25) << "Open";
        QTest::newRow("Settings") << "Button_Settings" << "Set_ComPort" << QRect(73, 15, 65, 25) << "Settings";
        QTest::newRow("Save") << "Bt_Store" << "Set_ComPort" << QRect(142, 15, 65, 25) << "Save";
        QTest::newRow("Load") << "Bt_Load" << "Set_ComPort" << QRect(214, 15, 65, 25) << "Load";
        QTest::newRow("lamp panel") << "Panel1" << client << QRect(8, 465, 297, 57) << "";
        QTest::newRow("CTS lamp") << "ComLed1" << "Panel1" << QRect(7, 8, 25, 25) << "";
        QTest::newRow("Ring lamp") << "ComLed4" << "Panel1" << QRect(135, 8, 25, 25) << "";
        QTest::newRow("Rx lamp") << "ComLed6" << "Panel1" << QRect(255, 8, 25, 25) << "";
        QTest::newRow("raw command field") << "Edit_Data" << client << QRect(312, 484, 177, 21) << "";
        QTest::newRow("Send") << "Button_Send" << client << QRect(496, 481, 75, 25) << "Send";
        QTest::newRow("new line box") << "NewLine_CB" << client << QRect(584, 481, 33, 17) << "";
        // clang-format on
    }
    // Runs once for each row above, with a fresh console. The lookup is by QWidget, so one body
    // serves every kind of control, and the class is sorted out only where width and caption are
    // compared.
    void controlsAtTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        ConsoleFixture console;
        auto* widget = console.form().findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        // The position is relative to the parent, so without this check a field at the right
        // offset in the wrong axis panel would pass.
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->pos(), place.topLeft());
        QCOMPARE(widget->height(), place.height());
        // Plain captions may grow to the right to hold their text in the stand-in font.
        if (qobject_cast<QLabel*>(widget))
            QVERIFY(widget->width() >= place.width());
        else
            QCOMPARE(widget->width(), place.width());
        // A widget of none of these three classes leaves the text empty. The "" in a line edit's
        // row therefore says nothing of the field's contents, while for a check box, which is a
        // QAbstractButton, it does demand an empty caption.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
        QCOMPARE(text, caption);
    }

    void statusLabelAndHints() {
        ConsoleFixture console;
        auto* status = console.get<QLabel>("Label29");
        QCOMPARE(status->text(), QStringLiteral("!"));
        // The exact x holds for the short "!" only. With the longer failure text the label may
        // start further left, but it keeps y 457, as portFailureTextClearOfTheCommandLog checks.
        QCOMPARE(status->pos(), QPoint(592, 457));
        QCOMPARE(console.get<QWidget>("But_GET_ALL")->toolTip(),
                 QString::fromUtf8("Команда \"GET_ALL\""));
        QCOMPARE(console.get<QWidget>("But_getPos")->toolTip(),
                 QString::fromUtf8("Команда \"getPos\""));
        QCOMPARE(console.get<QWidget>("But_E_STOP")->toolTip(),
                 QString::fromUtf8("Команда \"E_STOP_ON\""));
        QCOMPARE(console.get<QWidget>("SpeedButton11")->toolTip(), QString());
    }

    // Every caption fits its control, and no axis caption reaches into its field.
    void noCaptionClippedOrOverlapping() {
        ConsoleFixture console;
        for (QLabel* label : console.form().findChildren<QLabel*>()) {
            // A label without an object name is passed over, so a new label must be named to be
            // covered by this check.
            if (label->text().isEmpty() || label->objectName().isEmpty()) continue;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->objectName()));
        }
        for (QAbstractButton* button : console.form().findChildren<QAbstractButton*>()) {
            if (button->text().isEmpty()) continue;
            // Buttons need 8 pixels beyond their text. The Clean button, 57 wide, can hold a
            // caption of at most 49 pixels.
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                     qPrintable(button->objectName()));
        }
        // geometry() is relative to the parent, so a label and a field can be compared only within
        // one box, and only while both are its direct children.
        for (QGroupBox* group : console.form().findChildren<QGroupBox*>()) {
            const QList<QLabel*> labels = group->findChildren<QLabel*>();
            const QList<QLineEdit*> edits = group->findChildren<QLineEdit*>();
            for (QLabel* label : labels) {
                for (QLineEdit* edit : edits) {
                    QVERIFY2(!label->geometry().intersects(edit->geometry()),
                             qPrintable(label->objectName() + " overlaps " + edit->objectName()));
                }
            }
        }
    }

    void focusOrder() {
        ConsoleFixture console;
        QStringList chain;
        QWidget* start = console.get<QWidget>("Memo");
        QWidget* widget = start;
        // The focus chain is a ring through the window's widgets, including those that Tab skips,
        // so the walk ends when it is back at its start. Only named widgets that accept Tab are
        // kept; one that takes focus by click alone is left out.
        do {
            if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty())
                chain << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != start);
        // True when b comes directly after a, with nothing between them. A missing b has index -1,
        // which can never equal indexOf(a) + 1, so a control that has dropped out of the chain
        // fails the check.
        auto follows = [&chain](const char* a, const char* b) {
            return chain.indexOf(b) == chain.indexOf(a) + 1;
        };
        QVERIFY(follows("Memo", "OutBox1"));
        QVERIFY(follows("OutBox16", "CheckBox1"));
        QVERIFY(follows("CheckBox16", "Edit1")); // the Z panel comes first
        QVERIFY(follows("Edit7", "Edit9"));      // Z row 7, then row 14
        QVERIFY(follows("Edit9", "Edit48"));     // row 15
        QVERIFY(follows("Edit48", "Edit44"));    // row 8
        QVERIFY(follows("Edit51", "Edit64"));    // row 9, then 10
        QVERIFY(follows("Edit67", "Edit10"));    // Z row 13, then the Y panel
        QVERIFY(follows("Edit63", "Edit19"));    // then X
        QVERIFY(follows("Edit59", "Edit28"));    // then A
        QVERIFY(follows("Edit71", "Edit37"));    // then B
        QVERIFY(follows("Edit75", "But_Clear"));
        QVERIFY(follows("But_Clear", "Button_Open"));
        QVERIFY(follows("Bt_Load", "Edit_Data"));
        QVERIFY(follows("Edit_Data", "Button_Send"));
        QVERIFY(follows("Button_Send", "NewLine_CB"));
        QVERIFY(follows("NewLine_CB", "Memo1"));
        QVERIFY(!chain.contains("But_getPos")); // speed buttons never take the focus
    }

    void scrollBarsWhenSmallerThanTheLayout() {
        ConsoleFixture console;
        console.form().show();
        auto* scroll = console.get<QScrollArea>("ClientScroll");
        console.form().resize(1400, 800);
        // The scroll area settles its bars while events are handled after the resize, hence the
        // retrying check.
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
        // With no bars and nothing scrolled, the place in the window equals the place in Client,
        // so nothing above or to the left shifts the client area.
        QCOMPARE(console.get<QWidget>("Memo1")->mapTo(&console.form(), QPoint(0, 0)),
                 QPoint(656, 448));
        console.form().resize(600, 300);
        QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        // The maximum depends on the width left for the view, so it is read from the bar and not
        // written as a number. Scrolled by, say, 600 pixels, the command log would stand at x 56.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        QCOMPARE(console.get<QWidget>("Memo1")->mapTo(&console.form(), QPoint(0, 0)).x(),
                 656 - scroll->horizontalScrollBar()->maximum());
    }

    // The icon compiled into the program is drawn: Qt has read the SVG, not an empty picture.
    void iconIsDrawn() {
        const QIcon icon = kavrel::ApplicationIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        // Counts every pixel that is not fully transparent, half-transparent edges included. More
        // than 32 * 32 / 4 = 256 of the 1024 must be drawn; isNull() alone would not tell a drawn
        // icon from an empty picture.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(opaque > 32 * 32 / 4, qPrintable(QString::number(opaque)));
    }

    // The fields and boxes paint the window's background behind them themselves, so that a
    // field that changes is repainted alone, without its group box: the window must look the
    // same as when the window paints that background and the group boxes under them.
    void controlsLookAsOverTheirGroupBoxes_data() {
        // Packets received and shown one after the other, positions and inputs.
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("focused"); // the control with the keyboard, if any
        // The position 1234 appears in Edit46 as 1.5425, that is 1234 / 800. In3 stands last
        // because the test waits for it, and by then all that precedes it has been received.
        const QString shown = QStringLiteral("<X_pos=1234;><In1=1;In2=0;In3=1;>");
        QTest::newRow("as started") << QStringList() << QString();
        QTest::newRow("replies shown") << QStringList{shown} << QString();
        // Each box drawn in one state, the other, and both again: a look kept for one state is
        // not shown for the other.
        const QString cleared = QStringLiteral("<In1=0;In2=1;In3=0;>");
        // In3 must change from each entry to the next. With two equal ones in a row the wait would
        // succeed at once, before the second was handled. The cleared packet carries no position,
        // so Edit46 still shows 1.5425 at the end.
        QTest::newRow("inputs set and cleared twice")
            << QStringList{shown, cleared, shown, cleared} << QString();
        QTest::newRow("focus in a position field") << QStringList{shown} << "Edit46";
        QTest::newRow("focus on an input box") << QStringList{shown} << "CheckBox1";
    }

    // Takes two pictures of the same window, first with the controls painting their own
    // background, then with Qt painting the window and group boxes beneath them, and compares them
    // pixel by pixel within each control.
    void controlsLookAsOverTheirGroupBoxes() {
        QFETCH(QStringList, replies);
        QFETCH(QString, focused);
        ConsoleFixture console;
        QWidget& form = console.form();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (!replies.isEmpty()) console.openPort();
        for (const QString& packets : replies) {
            console.peer.write(packets.toLatin1());
            const bool third = packets.contains(QStringLiteral("In3=1"));
            QTRY_COMPARE(console.get<QCheckBox>("CheckBox3")->isChecked(), third);
            QCoreApplication::processEvents(); // and painted so
        }
        if (!replies.isEmpty())
            QCOMPARE(console.get<QLineEdit>("Edit46")->text(), QStringLiteral("1.5425"));
        if (!focused.isEmpty()) {
            // A widget has the focus only while its window is active, and activation may arrive
            // later through events, so the focus is waited for.
            form.activateWindow();
            console.get<QWidget>(qPrintable(focused))->setFocus();
            QTRY_VERIFY(console.get<QWidget>(qPrintable(focused))->hasFocus());
        }
        // The list is fixed here because the attribute it is chosen by is cleared further down,
        // and the second picture must repaint the same controls.
        QList<QWidget*> controls;
        for (QWidget* control : form.findChildren<QWidget*>()) {
            if ((qobject_cast<QLineEdit*>(control) || qobject_cast<QCheckBox*>(control)) &&
                control->testAttribute(Qt::WA_OpaquePaintEvent))
                controls.append(control);
        }
        // Opaque where the picture fits the screen's pixels: everywhere at 100 %.
        for (const char* name : {"Edit46", "Edit19", "Edit_Data", "CheckBox1", "OutBox16"}) {
            QWidget* control = console.get<QWidget>(name);
            // Compared both ways: a control that fits but is not opaque fails, and so does an
            // opaque one that does not fit. The check at ratio 1 also keeps the list from being
            // empty, which would leave nothing to compare.
            QCOMPARE(controls.contains(control), kavrel::Backdrop::Fits(*control));
            if (form.devicePixelRatioF() == 1) QVERIFY2(controls.contains(control), name);
        }
        // Each control repainted alone, as a change of it is.
        const auto shown = [&] {
            // repaint() paints at once, where update() would only ask for it, so the picture that
            // follows shows the result. It is taken from the screen because QWidget::grab() would
            // render the whole window afresh and hide what a lone repaint leaves.
            for (QWidget* control : controls)
                control->repaint();
            return form.screen()->grabWindow(form.winId()).toImage();
        };
        // This picture must come before the attribute is cleared, or both would show the window's
        // background.
        const QImage own = shown();
        for (QWidget* control : controls)
            control->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage over = shown();
        QCOMPARE(own.size(), over.size());
        for (QWidget* control : controls) {
            // The window is as large as the screen lets it be: the controls cut by its edge are
            // made as those within it are, and a window under a cut one is not painted whole.
            const qreal ratio = form.devicePixelRatioF(); // the picture counts device pixels
            // Turns logical into device pixels, rounded outwards. At a ratio of 1.5 a box of 17 x
            // 17 at 166,32 becomes 249,48 with sides of 25.5, and so a rectangle of 26 x 26.
            const QRect place = QRectF(QPointF(control->mapTo(&form, QPoint(0, 0))) * ratio,
                                       QSizeF(control->size()) * ratio)
                                    .toAlignedRect();
            if (!own.rect().contains(place)) continue;
            // bottom() and right() of a QRect are the last pixels inside it, hence <=. A failure
            // gives the offset within the control in device pixels and both colours in
            // hexadecimal.
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x)
                    QVERIFY2(own.pixel(x, y) == over.pixel(x, y),
                             qPrintable(QStringLiteral("%1 at %2,%3: %4, over the window %5")
                                            .arg(control->objectName())
                                            .arg(x - place.left())
                                            .arg(y - place.top())
                                            .arg(own.pixel(x, y), 0, 16)
                                            .arg(over.pixel(x, y), 0, 16)));
        }
    }

    // "Сбой порта!!!" is read whole: the label holds its text and ends before the command log's
    // border, on its designed line.
    void portFailureTextClearOfTheCommandLog() {
        ConsoleFixture console;
        console.openPort();
        console.peer.closeMaster();
        auto* status = console.get<QLabel>("Label29");
        QTRY_COMPARE(status->text(), QString::fromUtf8("Сбой порта!!!"));
        QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->width());
        QCOMPARE(status->y(), 457);
        QVERIFY(status->x() <= 592);
        // The command log starts at x 656 and its height spans the label's line, so the label's
        // last pixel may be at 655. From 592 that leaves 64 pixels; a wider text must start
        // further left, which is why x may be below 592.
        QVERIFY2(status->geometry().right() < console.get<QWidget>("Memo1")->x(),
                 qPrintable(QStringLiteral("Label29 ends at %1").arg(status->geometry().right())));
        // Only direct children of Client are taken, since their geometry is in the same
        // coordinates as the label's. Unnamed ones are passed over.
        for (QWidget* other :
             console.get<QWidget>("Client")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != status && !other->objectName().isEmpty())
                QVERIFY2(!status->geometry().intersects(other->geometry()),
                         qPrintable(other->objectName()));
        }
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates before the tests run; QTEST_GUILESS_MAIN
// would make only a QCoreApplication.
QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
