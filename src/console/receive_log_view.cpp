#include "console/receive_log_view.h"

#include "base/qt/qt_text.h"
#include "console/steady_scroll_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace kavrel {

namespace {

constexpr int kMargin = 4;        // between the frame and the text, as in Qt's text panes
constexpr int kAutoScrollMs = 50; // one row per tick while a drag is outside the pane

} // namespace

ReceiveLogView::ReceiveLogView(QWidget* parent, qsizetype budget) : QAbstractScrollArea(parent) {
    store_.SetBudget(budget);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    bar_ = new SteadyScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar_);
    verticalScrollBar()->setSingleStep(1);
    // The scroll area lays out its bars again whenever the vertical range changes, and that
    // repaints both bars; the range changes with nearly every append. Only whether there is a
    // range at all can change what the layout shows, so UpdateScrollRange asks for it then.
    disconnect(verticalScrollBar(), &QAbstractSlider::rangeChanged, this, nullptr);
    horizontalScrollBar()->setRange(0, 0); // lines wrap at the pane's width
    autoScroll_ = new QTimer(this);
    autoScroll_->setInterval(kAutoScrollMs);
    connect(autoScroll_, &QTimer::timeout, this, &ReceiveLogView::AutoScroll);
}

ReceiveLogView::~ReceiveLogView() = default;

void ReceiveLogView::appendLines(QStringView text) { appendLines(ToCp1251(text.toString())); }

void ReceiveLogView::appendLines(std::string_view text) {
    const bool follow = top_ >= end_;
    const SteadyScrollBar::Moves moves(*bar_); // a longer range, then the value at its end
    store_.Append(text);
    FollowDroppedLines();
    UpdateScrollRange();
    ScrollTo(follow ? end_ : top_);
}

void ReceiveLogView::clear() {
    store_.Clear();
    ForgetLaidOut();
    anchor_ = cursor_ = Position{};
    top_ = Row{};
    UpdateScrollRange();
    ScrollTo(Row{});
}

// Whatever stood on a dropped line moves to the oldest line kept: the top of the pane and the
// ends of the selection (so a selection entirely in dropped lines goes).
void ReceiveLogView::FollowDroppedLines() {
    const qsizetype first = store_.FirstLine();
    top_ = std::max(top_, Row{first, 0});
    anchor_ = std::max(anchor_, Position{first, 0});
    cursor_ = std::max(cursor_, Position{first, 0});
}

QString ReceiveLogView::line(qsizetype index) const {
    return FromCp1251(store_.Line(store_.FirstLine() + index));
}

qsizetype ReceiveLogView::lineLength(qsizetype index) const {
    return Length(store_.FirstLine() + index);
}

std::string ReceiveLogView::text() const { return store_.Text(); }

QString ReceiveLogView::selectedText() const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    QString selected;
    if (from.line >= store_.EndLine()) return selected;
    Span span = store_.LineSpan(from.line);
    for (qsizetype i = from.line; i <= to.line && i < store_.EndLine(); ++i) {
        if (i != from.line) {
            span = store_.NextSpan(span);
            selected += u'\n';
        }
        const std::int64_t begin = span.begin + (i == from.line ? from.column : 0);
        const std::int64_t end = i == to.line ? span.begin + to.column : span.end;
        selected += FromCp1251(store_.Bytes(begin, std::max(begin, end)));
    }
    return selected;
}

void ReceiveLogView::selectAll() {
    if (lineCount() == 0) return;
    anchor_ = Position{store_.FirstLine(), 0};
    cursor_ = Position{store_.EndLine() - 1, Length(store_.EndLine() - 1)};
    viewport()->update();
}

void ReceiveLogView::copy() const {
    if (HasSelection()) QApplication::clipboard()->setText(selectedText());
}

qreal ReceiveLogView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

qreal ReceiveLogView::TextHeight() const { return viewport()->height() - 2 * kMargin; }

// Calls visit(line, layout, y, firstRow) for each line on screen from the top, until it returns
// false: the line laid out, with y where its first row would stand (above the pane for a line
// scrolled partly out) and firstRow the first of its rows on screen.
template <class Visit> void ReceiveLogView::ForEachLineOnScreen(Visit visit) const {
    if (top_.line >= store_.EndLine()) return;
    const int bottom = viewport()->height();
    qreal y = kMargin;
    Span span = store_.LineSpan(top_.line);
    for (qsizetype i = top_.line; i < store_.EndLine() && y < bottom; ++i) {
        if (i != top_.line) span = store_.NextSpan(span);
        const int firstRow = i == top_.line ? top_.row : 0;
        const QTextLayout& layout = LaidOut(i, span);
        y -= layout.lineAt(std::min(firstRow, layout.lineCount() - 1)).y();
        if (!visit(i, layout, y, firstRow)) return;
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        y += last.y() + last.height();
    }
}

// The end is the first row of the last full page, found from the last line back until the
// pane is full: the newest row then stands at the pane's bottom. Only that page is laid out,
// however long the log.
void ReceiveLogView::UpdateScrollRange() {
    const qreal available = TextHeight();
    qreal used = 0;
    end_ = Row{store_.FirstLine(), 0};
    for (qsizetype i = store_.EndLine() - 1; i >= store_.FirstLine(); --i) {
        const QTextLayout& layout = LaidOut(i);
        const int rows = layout.lineCount();
        int row = rows;
        while (row > 0 && used + layout.lineAt(row - 1).height() <= available)
            used += layout.lineAt(--row).height();
        if (row == 0) {
            end_ = Row{i, 0};
            continue;
        }
        if (row < rows)
            end_ = Row{i, row}; // part of this line fits
        else if (i == store_.EndLine() - 1)
            end_ = Row{i, rows - 1}; // a pane lower than a row
        break;
    }
    TrimLaidOut();
    QScrollBar* bar = verticalScrollBar();
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    movingBar_ = true;
    bar->setPageStep(std::max(1, static_cast<int>(available) / lineHeight));
    const bool hadRange = bar->maximum() > 0;
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(end_.line - store_.FirstLine(),
                                                          std::numeric_limits<int>::max())));
    movingBar_ = false;
    // Queued, as the scroll area's own reaction to a new range is.
    if ((bar->maximum() > 0) != hadRange)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void ReceiveLogView::ScrollTo(Row row) {
    top_ = std::max(std::min(row, end_), Row{store_.FirstLine(), 0});
    movingBar_ = true;
    verticalScrollBar()->setValue(static_cast<int>(top_.line - store_.FirstLine()));
    movingBar_ = false;
    viewport()->update();
}

// Moves the top of the pane by rows, down for a positive count, within the start and the end.
// Within a line it moves in one step, so each line passed is laid out once or twice.
void ReceiveLogView::ScrollRows(int rows) {
    Row to = top_;
    while (rows > 0 && to < end_) {
        const int step = std::min(rows, RowCount(to.line) - 1 - to.row);
        if (step > 0) {
            to.row += step;
            rows -= step;
        } else {
            ++to.line;
            to.row = 0;
            --rows;
        }
    }
    while (rows < 0 && to > Row{store_.FirstLine(), 0}) {
        const int step = std::min(-rows, to.row);
        if (step > 0) {
            to.row -= step;
            rows += step;
        } else {
            --to.line;
            to.row = RowCount(to.line) - 1;
            ++rows;
        }
    }
    ScrollTo(to);
}

// The operator moved the scroll bar itself: its value is a line; its end is the end.
void ReceiveLogView::scrollContentsBy(int, int) {
    if (!movingBar_) {
        const qsizetype value = store_.FirstLine() + verticalScrollBar()->value();
        top_ = value >= end_.line ? end_ : Row{value, 0};
    }
    viewport()->update();
}

void ReceiveLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setClipRect(0, kMargin, viewport()->width(),
                        viewport()->height()); // rows scrolled out stay out
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    // Named values, not a structured binding: the lambda below captures them.
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    ForEachLineOnScreen([&](qsizetype i, const QTextLayout& layout, qreal y, int) {
        QList<QTextLayout::FormatRange> selection;
        if (HasSelection() && i >= from.line && i <= to.line) {
            const qsizetype length = layout.text().size();
            const qsizetype begin = i == from.line ? from.column : 0;
            const qsizetype end = i == to.line ? std::min(length, to.column) : length;
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(begin);
            range.length = static_cast<int>(std::max<qsizetype>(0, end - begin));
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selection.append(range);
        }
        layout.draw(&painter, QPointF(kMargin, y), selection);
        return true;
    });
    TrimLaidOut();
}

void ReceiveLogView::resizeEvent(QResizeEvent* event) {
    const bool follow = top_ >= end_;
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    if (follow) {
        ScrollTo(end_);
    } else {
        if (top_.line < store_.EndLine()) // the line may wrap to fewer rows now
            top_.row = std::min(top_.row, RowCount(top_.line) - 1);
        ScrollTo(top_);
    }
}

void ReceiveLogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ForgetLaidOut();
        UpdateScrollRange();
        ScrollTo(top_);
    }
}

void ReceiveLogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const int page = verticalScrollBar()->pageStep();
    switch (event->key()) {
    case Qt::Key_Up:
        ScrollRows(-1);
        return;
    case Qt::Key_Down:
        ScrollRows(1);
        return;
    case Qt::Key_PageUp:
        ScrollRows(-page);
        return;
    case Qt::Key_PageDown:
        ScrollRows(page);
        return;
    case Qt::Key_Home:
        ScrollTo(Row{store_.FirstLine(), 0});
        return;
    case Qt::Key_End:
        ScrollTo(end_);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ReceiveLogView::wheelEvent(QWheelEvent* event) {
    wheelDelta_ += event->angleDelta().y() * QApplication::wheelScrollLines();
    const int rows = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta_ -= rows * QWheelEvent::DefaultDeltasPerStep;
    ScrollRows(-rows);
    event->accept();
}

// The line and character under a point of the viewport; a point above or below the text
// counts as on its first or last line on screen.
ReceiveLogView::Position ReceiveLogView::PositionAt(QPoint point) const {
    const qreal pointY = std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1));
    Position at{store_.FirstLine(), 0};
    ForEachLineOnScreen([&](qsizetype i, const QTextLayout& layout, qreal y, int firstRow) {
        for (int k = firstRow; k < layout.lineCount(); ++k) {
            const QTextLine row = layout.lineAt(k);
            at = Position{i, row.xToCursor(point.x() - kMargin)};
            if (pointY < y + row.y() + row.height()) return false;
        }
        return true;
    });
    return at;
}

void ReceiveLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = PositionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    cursor_ = at;
    selecting_ = true;
    dragPoint_ = event->position().toPoint();
    viewport()->update();
}

void ReceiveLogView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    DragTo(event->position().toPoint());
}

void ReceiveLogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    autoScroll_->stop();
    QClipboard* clipboard = QApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// A double click takes the whole line: one received packet.
void ReceiveLogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lineCount() == 0) return;
    const qsizetype at = PositionAt(event->position().toPoint()).line;
    anchor_ = Position{at, 0};
    cursor_ = Position{at, Length(at)};
    viewport()->update();
}

void ReceiveLogView::DragTo(QPoint point) {
    dragPoint_ = point;
    cursor_ = PositionAt(point);
    const bool outside = point.y() < 0 || point.y() >= viewport()->height();
    if (outside && !autoScroll_->isActive()) autoScroll_->start();
    if (!outside) autoScroll_->stop();
    viewport()->update();
}

void ReceiveLogView::AutoScroll() {
    const bool up = dragPoint_.y() < 0;
    verticalScrollBar()->triggerAction(up ? QAbstractSlider::SliderSingleStepSub
                                          : QAbstractSlider::SliderSingleStepAdd);
    DragTo(dragPoint_);
}

void ReceiveLogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &ReceiveLogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(HasSelection());
    QAction* selectAllAction = menu.addAction(tr("Select All"), this, &ReceiveLogView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(lineCount() > 0);
    menu.addSeparator();
    menu.addAction(QString::fromUtf8("Save As…"), this, &ReceiveLogView::saveAsRequested);
    menu.addAction(QString::fromUtf8("Record…"), this, &ReceiveLogView::recordRequested);
    menu.addAction(tr("Stop recording"), this, &ReceiveLogView::stopRecordingRequested)
        ->setEnabled(recording_);
    menu.exec(event->globalPos());
}

} // namespace kavrel
