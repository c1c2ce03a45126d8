// Received bytes: framed by framer_, interpreted by the core burst by burst, and the
// outcome applied to the window in one go: one append per log pane, one update per field.

#include "console/main_form.h"

#include "base/error.h"
#include "base/qt/qt_text.h"
#include "console/line_recorder.h"
#include "console/receive_log_view.h"
#include "console/window_design.h"
#include "link/replies.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <vector>

namespace kavrel {

namespace {

// A flood is shown in slices of at most this many lines, each about a millisecond of work (the
// log copies the slice's text and lays out only its last page), so that clicks and repaints get
// their turn between them however fast the packets come; what each slice costs besides its
// lines (the log's new end and range) is paid once for every 20,000 lines. Long packets end a
// slice at its size in bytes instead.
constexpr std::size_t kMaxLinesPerFlush = 20000;
constexpr std::size_t kMaxBytesPerFlush = 1024 * 1024;
// How much later than its due time the port's next hand-over pass may come: the timer that
// schedules it is a coarse one, off by up to 5 % of its 20 ms.
constexpr int kTakeMarginMs = 2;

// The command log's lines, joined.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        if (&line != &lines.front()) joined += '\n';
        joined += line;
    }
    return joined;
}

} // namespace

// Each packet is interpreted the moment it arrives, so LogNextReply and the scale factors are
// those of that moment; the window shows the outcome when the flush timer runs out, or at once
// when a slice (kMaxLinesPerFlush, kMaxBytesPerFlush) is complete, however densely the packets
// come.
void TForm1::ComPortReceived(const QByteArray& bytes) {
    recorder_->Add(LineDirection::Received,
                   std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Taken out of the member while in use, so that a call nested in a flush would find an
    // empty list of its own rather than clear this one.
    std::vector<std::string> packets = std::move(receivedPackets_);
    packets.clear();
    framer_.FeedRead(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     packets);
    for (const std::string& packet : packets) {
        if (pendingReplies_.Empty()) pendingSince_.start();
        pendingReplies_.Add(packet, scales_, logNextReply_);
        if (pendingReplies_.LineCount() >= kMaxLinesPerFlush ||
            pendingReplies_.TextSize() >= kMaxBytesPerFlush)
            FlushReplies();
    }
    receivedPackets_ = std::move(packets);
    if (!pendingReplies_.Empty() && !replyFlushTimer_->isActive())
        replyFlushTimer_->start(kReplyFlushMs);
}

// The port has handed over every read that waited; on a quiet line its next pass comes
// kTakeIntervalMs (20 ms) after this one began. Replies taken in an earlier pass are shown now,
// with the bytes just taken. Replies all taken in this pass wait for the next pass, with the
// timer restarted to run out just after that pass is due: left as it was, it raced the next
// pass and mostly won, and a line in steady use was repainted once per pass instead of once
// per two. A reply waits at most kTakeMarginMs longer than the flush interval for it.
void TForm1::ComPortTaken() {
    if (pendingReplies_.Empty()) return;
    if (pendingSince_.elapsed() >= kReplyFlushMs / 2)
        FlushReplies();
    else
        replyFlushTimer_->start(kReplyFlushMs + kTakeMarginMs);
}

void TForm1::FlushReplies() {
    if (pendingReplies_.Empty()) return;
    replyFlushTimer_->stop();
    // The lists of the outcome shown last go back to the batch; these stay for the next flush.
    ReplyOutcome outcome = std::move(shownReplies_);
    pendingReplies_.Finish(LocaleDecimalSeparator(), outcome);
    if (outcome.memoLineCount != 0) receiveLog_->appendLines(outcome.memoText);
    if (!outcome.memo1Lines.empty()) AppendLine(commandLog_, JoinLines(outcome.memo1Lines));
    for (Axis axis : kAxes) {
        if (const auto& text = outcome.coordinates[AxisIndex(axis)])
            SetFieldText(Edit(axis, 15), FromCp1251(*text));
    }
    for (std::size_t i = 0; i < inputBoxes_.size(); ++i) {
        if (const auto& state = outcome.inputs[i]) inputBoxes_[i]->setChecked(*state);
    }
    // A failed packet must neither stop reception nor stack up windows: one box, not modal,
    // showing the newest failure.
    if (!outcome.failures.empty()) {
        if (!packetErrorBox_) {
            packetErrorBox_ =
                new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                                QString(), QMessageBox::Ok, this);
            packetErrorBox_->setModal(false);
            // It comes unasked, in the middle of the operator's work: the main window keeps the
            // keyboard, so Esc stays the emergency stop rather than closing the box.
            packetErrorBox_->setAttribute(Qt::WA_ShowWithoutActivating);
            packetErrorBox_->setObjectName("PacketErrorBox");
        }
        packetErrorBox_->setText(FromCp1251(ErrorBoxText(outcome.failures.back())));
        packetErrorBox_->show();
    }
    shownReplies_ = std::move(outcome);
}

} // namespace kavrel
