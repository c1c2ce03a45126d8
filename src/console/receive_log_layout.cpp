// The receive log's lines laid out as text at the pane's width, and the layouts it keeps of
// the lines near the screen.
#include "console/receive_log_view.h"

#include "base/qt/qt_text.h"

#include <QTextLayout>
#include <QTextOption>

#include <cstdlib>
#include <memory>

namespace kavrel {

namespace {

// Lines kept laid out: far more than a pane shows. Past it, those far from the top of the pane
// and from the end go.
constexpr std::size_t kMaxLaidOut = 512;
constexpr qsizetype kLaidOutMargin = 128;
// Texts whose layouts other lines may share: the distinct lines of a stretch of a controller's
// reports. Past it, the texts start afresh.
constexpr qsizetype kMaxLaidOutTexts = 256;

} // namespace

// Text laid out at the pane's width, wrapped at word boundaries, its first row at the top of
// the layout.
void ReceiveLogView::LayOut(const QString& text, QTextLayout& layout) const {
    // A kept layout keeps its shaped glyphs too: without them every paint shaped each line on
    // screen again.
    layout.setCacheEnabled(true);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal width = TextWidth();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine visual = layout.createLine(); visual.isValid(); visual = layout.createLine()) {
        visual.setLeadingIncluded(true);
        visual.setLineWidth(width);
        visual.setPosition(QPointF(0, y));
        y += visual.height();
    }
    layout.endLayout();
}

// A line never changes once appended, so its layout serves every paint while it is near the
// screen: a line in use repaints the pane 25 times a second, and laying out each line on it
// every time cost more than everything else the pane does. A controller repeats itself (the
// same input report, a position at rest), and a line of a text laid out lately shares that
// layout: shaping a report's hundred characters is most of what a new line costs. The layouts
// go when the width or the font changes, or the lines are cleared.
const QTextLayout& ReceiveLogView::LaidOut(qsizetype line, const Span& span) const {
    if (laidOutWidth_ != TextWidth()) {
        ForgetLaidOut();
        laidOutWidth_ = TextWidth();
    }
    std::shared_ptr<const QTextLayout>& layout = laidOut_[line];
    if (!layout) {
        const QString text = FromCp1251(store_.Bytes(span.begin, span.end));
        std::shared_ptr<const QTextLayout>& same = laidOutTexts_[text];
        if (!same) {
            auto laidOut = std::make_shared<QTextLayout>();
            LayOut(text, *laidOut);
            same = std::move(laidOut);
        }
        layout = same;
        if (laidOutTexts_.size() >= kMaxLaidOutTexts) laidOutTexts_.clear();
    }
    return *layout;
}

const QTextLayout& ReceiveLogView::LaidOut(qsizetype line) const {
    return LaidOut(line, store_.LineSpan(line));
}

// Keeps the layouts of the lines about the top of the pane and its end, once there are many.
void ReceiveLogView::TrimLaidOut() const {
    if (laidOut_.size() <= kMaxLaidOut) return;
    std::erase_if(laidOut_, [this](const auto& entry) {
        const qsizetype line = entry.first;
        const bool nearTop = std::abs(line - top_.line) <= kLaidOutMargin;
        const bool nearEnd = line >= end_.line - kLaidOutMargin;
        return line < store_.FirstLine() || !(nearTop || nearEnd);
    });
}

void ReceiveLogView::ForgetLaidOut() const {
    laidOut_.clear();
    laidOutTexts_.clear();
}

int ReceiveLogView::RowCount(qsizetype line) const { return LaidOut(line).lineCount(); }

} // namespace kavrel
