#pragma once
// TForm1, the console's one window.
//
// Received bytes: ComPort (reads on a thread of its own, hands the reads over in order, drops
// bytes of value 0) -> framer_ (ComDataPacket1) cuts them into packets in batches of 1024
// bytes and keeps an unfinished one across reads until the port closes -> the reply
// interpretation in the core decides what each packet means the moment it arrives and collects
// the outcome in pendingReplies_ -> FlushReplies applies what was received in the last few
// milliseconds to the logs, the current-coordinate fields and the input boxes in one go. A
// packet whose handling fails is reported in packetErrorBox_, one non-modal box reused for
// every such failure, and reception goes on.
//
// Operator actions: a click -> its handler reads its controls -> the core composes the
// command text -> SendCommand -> commands_ (link/command_queue.h) -> ComPort, the only writer
// to the line, which writes on a thread of its own while the window goes on. A click handled
// during a pause of a command, or while its write is under way, runs nested in it (the window
// handles messages there), at most kMaxNestedActions deep; the commands go on the line in the
// order of their clicks, one at a time. Engaging the emergency stop overtakes them all: it drops
// every command not yet on the line and every click still waiting, and its own command is the
// next on the line, right behind the one under way.
//
// The window's state lives in its controls, as the operator sees it; besides them there are
// only the axes' scale factors, WorkDir, LogNextReply, the framer with its unfinished packet
// and the replies not yet shown. Every handler runs through one wrapper that shows an
// escaping failure in the error box.
//
// The handlers are grouped by subsystem in files of their own beside this one:
// form_link.cpp (port, SendCommand, raw command line), form_replies.cpp (received packets),
// form_settings.cpp (settings dialog, "Save", "Load"; the lamps are driven by LineLamps),
// form_axes.cpp (start-up load, caption clicks, "Импорт"), form_panel.cpp (machine control
// panel), form_logs.cpp ("Save As…", "Record…"), form_keys.cpp (held Enter, Esc while busy),
// form_screen.cpp (the window on its screen); main_form.cpp builds the window and holds the
// error box, the warnings and the appends to the log panes.

#include "axes/axis_table.h"
#include "axes/scale.h"
#include "console/held_key.h"
#include "link/command_history.h"
#include "link/command_queue.h"
#include "link/framer.h"
#include "link/replies.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QIcon;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QAbstractButton;

namespace kavrel {

class ComPort;
struct WriteResult;
class ComLed;
class ReceiveLogView;
struct StartOptions;
class LineRecorder;

// Sets a field the program fills (not the operator) and shows the start of its text, as the
// designed fields do: a long value shows "2,3333" rather than its last digits.
void SetFieldText(QLineEdit* field, const QString& text);

// The console's icon, compiled into the program, for the task bar and title bars.
QIcon ApplicationIcon();

// Thrown by SendCommand when the emergency stop dropped its command; ends the handler
// silently, since the operator asked for it.
struct CommandDropped {};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The one way to write to the controller: pauses 100 ms, writes text when connected (else
    // warns "Порт закрыт!!!") and waits, handling the window's events, until the line has taken
    // it, logs it in commandLog_ unless it is exactly "<getPos;>", pauses 100 ms again. A failed
    // write closes the port and sets statusLabel_ to "Сбой порта!!!". Commands of clicks
    // handled meanwhile go out after this one, never before it. When the emergency stop is
    // engaged before the command is on the line, it is dropped unwritten (the command log and
    // the record say so), undo runs, and SendCommand throws CommandDropped: the rest of the
    // handler (storing the parameter it sent, say) must not run either.
    void SendCommand(const std::string& text, bool connected, std::function<void()> undo = {});

    // How deep operator actions run one inside another: an action handled during a pause of
    // the deepest one waits until a level returns, and then runs in the order of its click.
    static constexpr int kMaxNestedActions = 4;

    // The port name and baud rate given at start-up, taken as "Settings" would take them.
    void UseStartOptions(const StartOptions& options);

    const std::string& WorkDir() const { return workDir_; }

    // "Save As…" of a log pane's context menu (receiveLog_ or commandLog_): asks chooseLogFile_
    // for a file (".txt" added to a new name without suffix) and writes the pane's text there
    // (SaveLog); nothing when no file is chosen.
    void SaveLogAs(QWidget* pane);
    // Writes the pane's text to the file at path as UTF-8, its lines separated as in the pane
    // by LF (on Windows by CR LF), replacing the file as a whole. Throws Error naming the file and
    // the reason when the file cannot be written; the old file, if any, is then left as it was.
    void SaveLog(QWidget* pane, const QString& path);
    // "Record…": asks chooseRecordFile_ (".txt" added as for SaveLogAs), then StartRecording.
    void RecordAs();

    // Starts a record of the line in the file at path (LineRecorder): every chunk of bytes
    // written to the port and received from it, and every open, close and loss of the port,
    // until StopRecording, the next StartRecording or the window's close. A record in
    // progress ends once the new one has started. Throws Error naming the file and the reason
    // when the file cannot be created or takes nothing; a record in progress then goes on.
    void StartRecording(const QString& path);
    // Ends the record in progress, its file complete; nothing when none is in progress.
    void StopRecording();
    bool Recording() const;

    // Places the window at its designed place when all of it, the window manager's frame
    // included, fits the free area of its screen, else moves it, and where needed shrinks it,
    // to lie wholly within that area; the scroll bars of the client area reach what no longer
    // fits.
    void FitOnItsScreen();

protected:
    // Tests read the state that no control shows (the scale factors) and answer the file
    // dialogs through this accessor.
    friend struct TForm1Probe;

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void WatchKeys(); // form_keys.cpp, with eventFilter and TakeEscapeThatWaited
    // Fits the window once more when the window manager's frame has come after the first fit,
    // as on X11, where a window gets its frame only once it is on the screen.
    void FitAgainWithItsFrame();
    template <class Handler> void Guard(Handler&& handler);
    // Runs an operator action through Guard, at once unless kMaxNestedActions run already or
    // earlier actions wait; those run first, in order, as soon as a level returns. undo puts
    // back what the click changed by itself (a box's tick) when the stop drops the action.
    void Act(std::function<void()> action, std::function<void()> undo = {});
    template <class Sender, class Signal>
    void On(Sender* sender, Signal signal, void (TForm1::*handler)());

    // Error box, warnings and the log panes (main_form.cpp).
    void ShowErrorBox(const std::string& message, const std::string& detail = {});
    void TakeEscapeThatWaited(); // before a box: an Esc pressed while the window was busy
    void ShowWarning(std::string_view utf8Text);
    void AppendLine(QPlainTextEdit* pane, std::string_view text);
    void Memo1ContextMenu(const QPoint& pos);
    // The caption of statusLabel_ and, as its tool tip, why (empty: none).
    void SetStatus(const QString& text, const QString& why = {});

    // Start-up and shut-down.
    void FormCreate();
    void FormClose();
    void StartupLoad(); // form_axes.cpp

    // Port and raw command line (form_link.cpp).
    void PumpLine(); // puts the next due command on the line when the line is free
    void ComPortWritten(const WriteResult& result, bool closedSince);
    void ComPortUnsent(qsizetype bytes);
    void Button_OpenClick(); // "Open" / "Close"
    void ComPortOpen();
    void ComPortClose();
    void ComPortLost(const std::string& reason); // reason: code-page text
    void Button_SendClick();                     // "Send"
    bool Edit_DataKey(int key); // Up and Down step through commandHistory_; true when taken

    // Received packets (form_replies.cpp).
    void ComPortReceived(const QByteArray& bytes);
    void ComPortTaken(); // the port's hand-over pass has emptied the reader's queue
    void FlushReplies();

    // Port settings (form_settings.cpp).
    void Button_SettingsClick(); // "Settings"
    void Bt_StoreClick();        // "Save"
    void Bt_LoadClick();         // "Load"

    // Axis parameter commands (form_axes.cpp).
    void CaptionClick(Axis axis, int row);
    void ImportClick(Axis axis); // "Импорт"

    // Machine control panel (form_panel.cpp).
    void OutBoxClick(int n, bool checked); // checked: the box's tick as the click left it
    std::function<void()> OutBoxUndo(int n, bool checked) const; // puts the tick back
    void HomeClick(Axis axis); // "Базировать" (SpeedButton6, 4, 2, 1, 9)
    void But_ClearClick();     // "Clean"
    void But_GET_ALLClick();   // "Show all"
    void But_getPosClick();    // "Показать координаты"
    void But_E_STOPClick();    // "STOP" / "START"
    void EscapeKey();          // the emergency stop from the keyboard
    // Engaging the stop overtakes: every command not yet on the line and every click still
    // waiting for its turn is dropped, and what their clicks changed is put back.
    void DropWaitingCommands();
    void SpeedButton11Click(); // "Reset"

    QLineEdit* Edit(Axis axis, int row) const;

    // Controls the handlers use, named by their role. Each carries its design name (in the
    // comment) as objectName, by which window_design.cpp lays it out and tests find it.
    ReceiveLogView* receiveLog_ = nullptr;     // Memo
    QPlainTextEdit* commandLog_ = nullptr;     // Memo1
    QLabel* statusLabel_ = nullptr;            // Label29
    QPointer<QPushButton> openButton_;         // Button_Open
    QPushButton* sendButton_ = nullptr;        // Button_Send
    QLineEdit* commandLine_ = nullptr;         // Edit_Data
    QCheckBox* newLineBox_ = nullptr;          // NewLine_CB
    QToolButton* stopButton_ = nullptr;        // But_E_STOP
    std::array<QCheckBox*, 16> outputBoxes_{}; // OutBox1 to OutBox16
    std::array<QCheckBox*, 16> inputBoxes_{};  // CheckBox1 to CheckBox16
    // By axis and row: the edit names of the axis parameter table (Edit19 is X's row 1).
    std::array<std::array<QLineEdit*, kRowCount>, 5> axisFields_{};
    std::array<ComLed*, 6> lamps_{};        // ComLed1 to ComLed6 (kLamps)
    QMessageBox* packetErrorBox_ = nullptr; // the reused non-modal box for reception failures

    kavrel::ComPort* port_ = nullptr; // ComPort
    PacketFramer framer_;             // ComDataPacket1
    ReplyBatch pendingReplies_;       // interpreted, not yet shown
    QElapsedTimer pendingSince_;      // since the oldest of pendingReplies_ came
    // The memory of the receive path, kept from one read or flush to the next instead of
    // allocated and freed each time (a flood's hundreds of kilobytes a flush fragmented Wine's
    // heap): the packets of the last read, the last outcome shown.
    std::vector<std::string> receivedPackets_;
    ReplyOutcome shownReplies_;
    QTimer* replyFlushTimer_ = nullptr;
    // How long received packets may wait before they are shown: short enough to look
    // immediate, long enough that a flood costs the window a few dozen repaints a second.
    static constexpr int kReplyFlushMs = 20;
    LineRecorder* recorder_ = nullptr; // the record of the line, while one is in progress
    CommandHistory commandHistory_;    // what was sent from commandLine_ in this run
    // The file dialogs of "Save As…" and "Record…": the chosen path, or an empty text when
    // cancelled. Tests answer them through TForm1Probe.
    std::function<QString(QWidget* pane)> chooseLogFile_;
    std::function<QString()> chooseRecordFile_;
    bool fitted_ = false;  // placed on its screen, at the first show
    QMargins fittedFrame_; // the frame that the last fit counted
    ScaleTable scales_{};
    std::string workDir_;
    bool logNextReply_ = false;
    HeldKey enterKey_;                  // tells a held Enter's repeats from the operator's presses
    HeldKey escapeKey_;                 // and a held Esc's
    bool escapePressed_ = false;        // a press of Esc has been seen since its last release
    std::uint64_t escapePressTime_ = 0; // the time of that press
    bool escapeRepeated_ = false;       // the last press of Esc was the keyboard's repeat

    CommandQueue commands_;
    struct WaitingAction {
        std::function<void()> action;
        std::function<void()> undo;
    };
    std::deque<WaitingAction> waitingActions_; // clicks beyond kMaxNestedActions
    int acting_ = 0;                           // operator actions running now
    bool closePause_ = false;                  // the toggle waits before it closes the port
};

} // namespace kavrel
