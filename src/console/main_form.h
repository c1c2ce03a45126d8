#pragma once
// TForm1, the console's one window.
//
// Received bytes: ComPort (drops bytes of value 0) -> ComDataPacket1, the framer, cuts them
// into packets and keeps an unfinished one across reads and reopens -> the reply
// interpretation in the core decides what each packet means the moment it arrives and
// collects the outcome in PendingReplies_ -> FlushReplies applies what was received in the
// last few milliseconds to the logs, the current-coordinate fields and the input boxes in
// one go. A packet whose handling fails is reported in PacketErrorBox, one non-modal box
// reused for every such failure, and reception goes on.
// Operator actions: a click -> its handler reads its controls -> the core composes the
// command text -> SendCommand -> ComPort, the only writer to the line.
// The window's state lives in its controls, as the operator sees it; besides them there are
// only the axes' scale factors, WorkDir, LogNextReply, the framer with its unfinished packet
// and the replies not yet shown. Every handler runs through one wrapper that shows an
// escaping failure in the error box.
//
// The handlers are grouped by subsystem in files of their own beside this one:
// form_link.cpp (port, SendCommand, raw command line), form_replies.cpp (received packets),
// form_settings.cpp (settings dialog, "Save", "Load"; the lamps are driven by LineLamps),
// form_axes.cpp (start-up load, caption clicks, "Импорт"), form_panel.cpp (machine control
// panel); main_form.cpp builds the window and holds the error box and the log panes.

#include "axes/axis_table.h"
#include "axes/scale.h"
#include "link/framer.h"
#include "link/replies.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <string>
#include <string_view>

class QCheckBox;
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
class ComLed;
class ReceiveLogView;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The one way to write to the controller: pauses 100 ms, writes text when connected (else
    // warns "Порт закрыт!!!"), logs it in Memo1 unless it is exactly "<getPos;>", pauses
    // 100 ms again. A failed write closes the port and sets Label29 to "Сбой порта!!!".
    void SendCommand(const std::string& text, bool connected);

    const std::string& WorkDir() const { return WorkDir_; }
    bool LogNextReply() const { return LogNextReply_; }
    const ScaleTable& Scales() const { return Scales_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    template <class Handler>
    void Guard(Handler&& handler);
    template <class Sender, class Signal>
    void On(Sender* sender, Signal signal, void (TForm1::*handler)());

    // Error box, warnings and the log panes (main_form.cpp).
    void ShowErrorBox(const std::string& message, const std::string& detail = {});
    void ShowWarning(std::string_view utf8Text);
    void AppendLine(QPlainTextEdit* pane, std::string_view text);

    // Start-up and shut-down.
    void FormCreate();
    void FormClose();
    void StartupLoad();  // form_axes.cpp

    // Port and raw command line (form_link.cpp).
    void Button_OpenClick();
    void ComPortOpen();
    void ComPortClose();
    void ComPortLost();
    void Button_SendClick();

    // Received packets (form_replies.cpp).
    void ComPortReceived(const QByteArray& bytes);
    void FlushReplies();

    // Port settings (form_settings.cpp).
    void Button_SettingsClick();
    void Bt_StoreClick();
    void Bt_LoadClick();

    // Axis parameter commands (form_axes.cpp).
    void CaptionClick(Axis axis, int row);
    void ImportClick(Axis axis);

    // Machine control panel (form_panel.cpp).
    void OutBoxClick(int n);
    void HomeClick(Axis axis);
    void But_ClearClick();
    void But_GET_ALLClick();
    void But_getPosClick();
    void But_E_STOPClick();
    void SpeedButton11Click();

    QLineEdit* Edit(Axis axis, int row) const;

    // Controls the handlers use; every control also carries its design name as objectName.
    ReceiveLogView* Memo = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label29 = nullptr;
    QPointer<QPushButton> Button_Open;
    QPushButton* Button_Send = nullptr;
    QLineEdit* Edit_Data = nullptr;
    QCheckBox* NewLine_CB = nullptr;
    QToolButton* But_E_STOP = nullptr;
    std::array<QCheckBox*, 16> OutBoxes{};
    std::array<QCheckBox*, 16> InBoxes{};
    std::array<std::array<QLineEdit*, kRowCount>, 5> Edits{};
    std::array<ComLed*, 6> Leds{};
    QMessageBox* PacketErrorBox = nullptr;  // the reused non-modal box for reception failures

    kavrel::ComPort* ComPort = nullptr;
    PacketFramer ComDataPacket1;
    ReplyBatch PendingReplies_;        // interpreted, not yet shown
    QTimer* ReplyFlushTimer = nullptr;
    ScaleTable Scales_{};
    std::string WorkDir_;
    bool LogNextReply_ = false;
};

} // namespace kavrel
