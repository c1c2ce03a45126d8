#include "console/main_form.h"

#include "axes/param_file.h"
#include "base/error.h"
#include "base/qt/qt_text.h"
#include "console/click_label.h"
#include "console/event_watch.h"
#include "console/line_recorder.h"
#include "console/own_backdrop.h"
#include "console/receive_log_view.h"
#include "console/window_design.h"
#include "link/qt/com_led.h"
#include "link/qt/com_port.h"
#include "link/qt/line_lamps.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace kavrel {

namespace {

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont DesignedFont() {
    // The layout is drawn for an 11-pixel sans font; where the designed face is missing a
    // metric-alike of similar width stands in.
    QFont font;
    font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QWidget* CreateControl(const ControlDesign& design, QWidget* parent) {
    const QString caption = Utf8(design.caption);
    QWidget* widget = nullptr;
    switch (design.kind) {
    case ControlKind::GroupBox:
        widget = new QGroupBox(caption, parent);
        break;
    case ControlKind::Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        widget = panel;
        break;
    }
    case ControlKind::Label:
        widget = new QLabel(caption, parent);
        break;
    case ControlKind::CaptionLabel:
        widget = new ClickLabel(caption, parent);
        break;
    case ControlKind::Edit: {
        // A field holds whatever is typed or pasted: a long raw command or value must go out
        // and be stored whole, not cut at the toolkit's default of 32767 characters.
        auto* edit = new OwnBackdrop<QLineEdit>(parent);
        edit->setMaxLength(std::numeric_limits<int>::max());
        widget = edit;
        break;
    }
    case ControlKind::CheckBox:
        widget = new OwnBackdrop<QCheckBox>(caption, parent);
        break;
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, parent);
        button->setAutoDefault(true); // a focused button takes Enter itself
        widget = button;
        break;
    }
    case ControlKind::SpeedButton: {
        auto* button = new QToolButton(parent);
        button->setText(caption);
        button->setFocusPolicy(Qt::NoFocus);
        widget = button;
        break;
    }
    case ControlKind::Memo: {
        auto* memo = new QPlainTextEdit(parent);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setTabChangesFocus(true);
        widget = memo;
        break;
    }
    case ControlKind::LogPane:
        widget = new ReceiveLogView(parent);
        break;
    case ControlKind::Lamp:
        widget = new ComLed(parent);
        break;
    }
    widget->setObjectName(QString::fromStdString(design.name));
    widget->setGeometry(design.left, design.top, design.width, design.height);
    if (design.kind == ControlKind::Label) {
        // Plain captions size themselves to their text, as the designed ones did: a stand-in
        // font a little wider than the designed one must not clip them.
        widget->resize(std::max(design.width, widget->sizeHint().width()), design.height);
    }
    if (!design.hint.empty()) widget->setToolTip(Utf8(design.hint));
    return widget;
}

} // namespace

// A field that already shows the text from its start is left alone: setting it again moves
// its cursor to the end and back and repaints it, with the group box behind it, and a
// controller at rest reports the same positions many times a second.
void SetFieldText(QLineEdit* field, const QString& text) {
    if (field->text() == text && field->cursorPosition() == 0 && !field->hasSelectedText()) return;
    field->setText(text);
    field->setCursorPosition(0);
}

QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/kavrel/kavrel.svg")); }

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(Utf8(kWindowCaption));
    setFont(DesignedFont());
    BuildControls();
    port_ = new kavrel::ComPort(this);
    port_->setObjectName("ComPort");
    replyFlushTimer_ = new QTimer(this);
    replyFlushTimer_->setSingleShot(true);
    replyFlushTimer_->setTimerType(Qt::PreciseTimer); // it must not overtake the next take
    recorder_ = new LineRecorder(this);
    // Shown once the handler that was writing has returned: a modal box must not open in the
    // middle of the receive path.
    recorder_->WriteFailed = [this](const std::string& message) {
        receiveLog_->setRecording(false);
        QMetaObject::invokeMethod(
            this, [this, message] { ShowErrorBox(message); }, Qt::QueuedConnection);
    };
    ConnectHandlers();
    WatchKeys();
    new LineLamps(*port_, lamps_, this);
    chooseLogFile_ = [this](QWidget*) {
        return QFileDialog::getSaveFileName(this, QString::fromUtf8("Save As…"), QString(),
                                            QStringLiteral("Text (*.txt);;All files (*)"));
    };
    chooseRecordFile_ = [this] {
        return QFileDialog::getSaveFileName(this, QString::fromUtf8("Record…"), QString(),
                                            QStringLiteral("Line records (*.txt);;All files (*)"));
    };
    move(kWindowLeft, kWindowTop);
    resize(kClientWidth, kClientHeight);
    Guard([this] { FormCreate(); });
}

TForm1::~TForm1() {
    // Closed here, while the window is whole, so that the after-close event finds it.
    if (port_) {
        port_->Close();
        port_->WaitReleased();
    }
    StopRecording();
}

void TForm1::BuildControls() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("ClientScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* client = new QWidget;
    client->setObjectName("Client");
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setBackgroundRole(QPalette::Button);
    client->setAutoFillBackground(true);
    scroll->setWidget(client);
    setCentralWidget(scroll);

    std::map<std::string, QWidget*> byName;
    for (const ControlDesign& design : WindowDesign()) {
        QWidget* parent = design.parent.empty() ? client : byName.at(design.parent);
        byName[design.name] = CreateControl(design, parent);
    }
    auto find = [&byName](const std::string& name) { return byName.at(name); };

    receiveLog_ = static_cast<ReceiveLogView*>(find("Memo"));
    receiveLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    receiveLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    commandLog_ = static_cast<QPlainTextEdit*>(find("Memo1"));
    commandLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    commandLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    commandLog_->setContextMenuPolicy(Qt::CustomContextMenu);
    statusLabel_ = static_cast<QLabel*>(find("Label29"));
    statusLabel_->adjustSize();
    openButton_ = static_cast<QPushButton*>(find("Button_Open"));
    QFont bold = font();
    bold.setBold(true);
    openButton_->setFont(bold);
    sendButton_ = static_cast<QPushButton*>(find("Button_Send"));
    commandLine_ = static_cast<QLineEdit*>(find("Edit_Data"));
    newLineBox_ = static_cast<QCheckBox*>(find("NewLine_CB"));
    stopButton_ = static_cast<QToolButton*>(find("But_E_STOP"));
    for (std::size_t i = 0; i < outputBoxes_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        outputBoxes_[i] = static_cast<QCheckBox*>(find("OutBox" + n));
        inputBoxes_[i] = static_cast<QCheckBox*>(find("CheckBox" + n));
    }
    for (Axis axis : kAxes) {
        for (const AxisParam& param : AxisParams()) {
            axisFields_[AxisIndex(axis)][static_cast<std::size_t>(param.row - 1)] =
                static_cast<QLineEdit*>(find(std::string(param.editNames[AxisIndex(axis)])));
        }
    }
    for (std::size_t i = 0; i < kLamps.size(); ++i) {
        lamps_[i] = static_cast<ComLed*>(find(kLamps[i].lamp));
        lamps_[i]->SetColour(kLamps[i].colour);
    }
    // Enter in a one-line field or a check box presses "Send", the window's default button;
    // a button takes Enter itself. In all of them a held Enter presses once.
    for (const ControlDesign& design : WindowDesign()) {
        if (design.kind == ControlKind::Edit || design.kind == ControlKind::CheckBox ||
            design.kind == ControlKind::Button)
            find(design.name)->installEventFilter(this);
    }
}

template <class Handler> void TForm1::Guard(Handler&& handler) {
    try {
        handler();
    } catch (const CommandDropped&) {
    } catch (const Error& failure) {
        ShowErrorBox(failure.what(), failure.Detail());
    } catch (const std::exception& failure) {
        ShowErrorBox(failure.what());
    }
}

void TForm1::Act(std::function<void()> action, std::function<void()> undo) {
    waitingActions_.push_back(WaitingAction{std::move(action), std::move(undo)});
    while (!waitingActions_.empty() && acting_ < kMaxNestedActions) {
        const std::function<void()> next = std::move(waitingActions_.front().action);
        waitingActions_.pop_front();
        ++acting_;
        Guard(next);
        --acting_;
    }
}

template <class Sender, class Signal>
void TForm1::On(Sender* sender, Signal signal, void (TForm1::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { Act([this, handler] { (this->*handler)(); }); });
}

void TForm1::ConnectHandlers() {
    auto button = [this](const char* name) { return findChild<QAbstractButton*>(name); };
    // Checked at the click: a click that had to wait for its turn must not act after the pause.
    connect(openButton_.data(), &QPushButton::clicked, this, [this] {
        if (!closePause_) Act([this] { Button_OpenClick(); });
    });
    On(sendButton_, &QPushButton::clicked, &TForm1::Button_SendClick);
    On(button("Button_Settings"), &QAbstractButton::clicked, &TForm1::Button_SettingsClick);
    On(button("Bt_Store"), &QAbstractButton::clicked, &TForm1::Bt_StoreClick);
    On(button("Bt_Load"), &QAbstractButton::clicked, &TForm1::Bt_LoadClick);
    On(button("But_Clear"), &QAbstractButton::clicked, &TForm1::But_ClearClick);
    On(button("But_GET_ALL"), &QAbstractButton::clicked, &TForm1::But_GET_ALLClick);
    On(button("But_getPos"), &QAbstractButton::clicked, &TForm1::But_getPosClick);
    // Engaging the emergency stop never waits for its turn behind other clicks; releasing it
    // is an ordinary click.
    connect(stopButton_, &QAbstractButton::clicked, this, [this] {
        if (port_->Connected() && stopButton_->text() == QLatin1String("STOP")) {
            ++acting_;
            Guard([this] { But_E_STOPClick(); });
            --acting_;
        } else {
            Act([this] { But_E_STOPClick(); });
        }
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName("EscapeShortcut");
    escape->setAutoRepeat(false);
    // A held Esc engages the stop, or warns of a closed port, once.
    connect(escape, &QShortcut::activated, this, [this] {
        if (!escapeRepeated_) EscapeKey();
    });
    On(button("SpeedButton11"), &QAbstractButton::clicked, &TForm1::SpeedButton11Click);

    for (int n = 1; n <= 16; ++n) {
        connect(outputBoxes_[static_cast<std::size_t>(n - 1)], &QCheckBox::clicked, this,
                [this, n](bool checked) {
                    Act([this, n, checked] { OutBoxClick(n, checked); }, OutBoxUndo(n, checked));
                });
    }
    for (Axis axis : kAxes) {
        const AxisPanel& panel = PanelOf(axis);
        connect(findChild<QAbstractButton*>(QString::fromUtf8(panel.homeButton)),
                &QAbstractButton::clicked, this,
                [this, axis] { Act([this, axis] { HomeClick(axis); }); });
        connect(findChild<QAbstractButton*>(QString::fromUtf8(panel.importButton)),
                &QAbstractButton::clicked, this,
                [this, axis] { Act([this, axis] { ImportClick(axis); }); });
        for (const AxisParam& param : AxisParams()) {
            if (ClickOf(param, axis) == ClickKind::None) continue;
            auto* label =
                findChild<ClickLabel*>(QString::fromUtf8(param.labelNames[AxisIndex(axis)]));
            const int row = param.row;
            connect(label, &ClickLabel::clicked, this,
                    [this, axis, row] { Act([this, axis, row] { CaptionClick(axis, row); }); });
        }
    }

    connect(port_, &kavrel::ComPort::AfterOpen, this, [this] { Guard([this] { ComPortOpen(); }); });
    connect(port_, &kavrel::ComPort::AfterClose, this,
            [this] { Guard([this] { ComPortClose(); }); });
    connect(port_, &kavrel::ComPort::DeviceLost, this,
            [this] { Guard([this] { ComPortLost(port_->LostReason()); }); });
    connect(port_, &kavrel::ComPort::LineSettingsChanged, this,
            [this] { recorder_->Add(LineDirection::Event, SettingsEventText(port_->Settings())); });
    connect(port_, &kavrel::ComPort::WriteEnded, this, &TForm1::ComPortWritten);
    connect(port_, &kavrel::ComPort::Unsent, this, &TForm1::ComPortUnsent);
    connect(port_, &kavrel::ComPort::Received, this, &TForm1::ComPortReceived);
    connect(port_, &kavrel::ComPort::RxEmpty, this, &TForm1::ComPortTaken);
    connect(receiveLog_, &ReceiveLogView::saveAsRequested, this,
            [this] { Act([this] { SaveLogAs(receiveLog_); }); });
    connect(receiveLog_, &ReceiveLogView::recordRequested, this,
            [this] { Act([this] { RecordAs(); }); });
    connect(receiveLog_, &ReceiveLogView::stopRecordingRequested, this,
            [this] { Act([this] { StopRecording(); }); });
    connect(commandLog_, &QWidget::customContextMenuRequested, this, &TForm1::Memo1ContextMenu);
    connect(replyFlushTimer_, &QTimer::timeout, this, &TForm1::FlushReplies);
}

QLineEdit* TForm1::Edit(Axis axis, int row) const {
    return axisFields_[AxisIndex(axis)][static_cast<std::size_t>(row - 1)];
}

// The failure's detail stands under its message as informative text, so the box keeps its one
// button and the operator reads it without opening anything.
void TForm1::ShowErrorBox(const std::string& message, const std::string& detail) {
    TakeEscapeThatWaited();
    QMessageBox box(QMessageBox::Critical, Utf8(kApplicationTitle),
                    FromCp1251(ErrorBoxText(message)), QMessageBox::Ok, this);
    if (!detail.empty()) box.setInformativeText(FromCp1251(detail));
    box.exec();
}

void TForm1::ShowWarning(std::string_view utf8Text) {
    QMessageBox box(QMessageBox::NoIcon, Utf8(kApplicationTitle), Utf8(utf8Text), QMessageBox::Ok,
                    this);
    box.exec();
}

// A line of the command log is split where its text holds CR LF, so a text that ends in CR LF
// is followed by an empty line. Several lines may come separated by LF, in one append. What
// was received before stands above what is logged now.
void TForm1::AppendLine(QPlainTextEdit* pane, std::string_view text) {
    FlushReplies();
    QString line = FromCp1251(text);
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The pane stays editable, but Undo and Redo are for the operator's own edits: what the
    // program appends never comes off again that way. Turning the history off for the append
    // also forgets the edits before it, which could otherwise be undone around the new line.
    QTextDocument* const document = pane->document();
    document->setUndoRedoEnabled(false);
    pane->appendPlainText(line);
    document->setUndoRedoEnabled(true);
}

// statusLabel_ grows to the right with its text, as designed. A stand-in font wider than the
// designed one would carry "Сбой порта!!!" under the command log's border; the label then
// grows to the left instead, into the free space before it, and ends clear of the border.
void TForm1::SetStatus(const QString& text, const QString& why) {
    constexpr int kGap = 2;
    statusLabel_->setText(text);
    statusLabel_->setToolTip(why);
    statusLabel_->adjustSize();
    const auto design = std::find_if(WindowDesign().begin(), WindowDesign().end(),
                                     [](const ControlDesign& d) { return d.name == "Label29"; });
    statusLabel_->move(std::min(design->left, commandLog_->x() - kGap - statusLabel_->width()),
                       design->top);
}

void TForm1::FormCreate() {
    workDir_ = CurrentWorkDir();
    StartupLoad();
}

// At once, without the pause of the "Close" button. The window goes first: the command under
// way and the bytes the system still holds may go out for a bounded time before the device is
// released, and the record learns what did not.
void TForm1::FormClose() {
    hide();
    port_->Close();
    port_->WaitReleased();
    StopRecording();
}

void TForm1::closeEvent(QCloseEvent* event) {
    Guard([this] { FormClose(); });
    event->accept();
}

} // namespace kavrel
