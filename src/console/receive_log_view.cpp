#include "console/receive_log_view.h"

#include "base/qt/qt_text.h"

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

namespace kavrel {

namespace {

constexpr int kMargin = 4;        // between the frame and the text, as in Qt's text panes
constexpr int kAutoScrollMs = 50; // one row per tick while a drag is outside the pane

} // namespace

ReceiveLogView::ReceiveLogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, 0); // lines wrap at the pane's width
    autoScroll_ = new QTimer(this);
    autoScroll_->setInterval(kAutoScrollMs);
    connect(autoScroll_, &QTimer::timeout, this, &ReceiveLogView::AutoScroll);
    index_.push_back(0);
}

ReceiveLogView::~ReceiveLogView() = default;

void ReceiveLogView::appendLines(QStringView text) { appendLines(ToCp1251(text.toString())); }

void ReceiveLogView::appendLines(std::string_view text) {
    const bool follow = top_ >= end_;
    std::size_t begin = 0;
    for (;;) {
        // One pass over the bytes: find_first_of would search its set once for every byte.
        const std::size_t end = static_cast<std::size_t>(
            std::find_if(text.begin() + static_cast<std::ptrdiff_t>(begin), text.end(),
                         [](char c) { return c == '\r' || c == '\n'; }) -
            text.begin());
        lastBegin_ = bytesEnd_;
        Store(text.substr(begin, end - begin));
        EndLine();
        if (end == text.size()) break;
        begin = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    DropOldLines();
    UpdateScrollRange();
    ScrollTo(follow ? end_ : top_);
}

void ReceiveLogView::clear() {
    std::deque<std::unique_ptr<char[]>>().swap(blocks_); // give the memory of a long log back
    firstBlock_ = bytesEnd_ = firstByte_ = lastBegin_ = 0;
    firstLine_ = nextLine_ = 0;
    index_.assign(1, 0);
    indexBase_ = 0;
    anchor_ = cursor_ = Position{};
    top_ = Row{};
    UpdateScrollRange();
    ScrollTo(Row{});
}

void ReceiveLogView::setTextBudget(qsizetype characters) {
    const bool follow = top_ >= end_;
    textBudget_ = std::max<qsizetype>(0, characters);
    DropOldLines();
    UpdateScrollRange();
    ScrollTo(follow ? end_ : top_);
}

QString ReceiveLogView::line(qsizetype index) const {
    const Span span = LineSpan(firstLine_ + index);
    return FromCp1251(Bytes(span.begin, span.end));
}

qsizetype ReceiveLogView::lineLength(qsizetype index) const { return Length(firstLine_ + index); }

QStringList ReceiveLogView::lines() const {
    QStringList all;
    all.reserve(lineCount());
    for (std::int64_t begin = firstByte_; begin < bytesEnd_;) {
        const std::int64_t end = FindBreak(begin);
        all.append(FromCp1251(Bytes(begin, end)));
        begin = end + 1;
    }
    return all;
}

std::string ReceiveLogView::text() const {
    return lineCount() == 0 ? std::string() : Bytes(firstByte_, bytesEnd_ - 1);
}

QString ReceiveLogView::selectedText() const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    QString selected;
    if (from.line >= nextLine_) return selected;
    Span span = LineSpan(from.line);
    for (qsizetype i = from.line; i <= to.line && i < nextLine_; ++i) {
        if (i != from.line) {
            span.begin = span.end + 1;
            span.end = FindBreak(span.begin);
            selected += u'\n';
        }
        const std::int64_t begin = span.begin + (i == from.line ? from.column : 0);
        const std::int64_t end = i == to.line ? span.begin + to.column : span.end;
        selected += FromCp1251(Bytes(begin, std::max(begin, end)));
    }
    return selected;
}

void ReceiveLogView::selectAll() {
    if (lineCount() == 0) return;
    anchor_ = Position{firstLine_, 0};
    cursor_ = Position{nextLine_ - 1, Length(nextLine_ - 1)};
    viewport()->update();
}

void ReceiveLogView::copy() const {
    if (HasSelection()) QApplication::clipboard()->setText(selectedText());
}

// Appends bytes to the newest line, filling the last block and starting new ones.
void ReceiveLogView::Store(std::string_view bytes) {
    while (!bytes.empty()) {
        if (bytesEnd_ == (firstBlock_ + static_cast<std::int64_t>(blocks_.size())) * kBlockSize)
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        const std::int64_t offset = bytesEnd_ % kBlockSize;
        const std::size_t count =
            std::min(bytes.size(), static_cast<std::size_t>(kBlockSize - offset));
        std::memcpy(blocks_.back().get() + offset, bytes.data(), count);
        bytesEnd_ += static_cast<std::int64_t>(count);
        bytes.remove_prefix(count);
    }
}

void ReceiveLogView::EndLine() {
    Store("\n");
    if (++nextLine_ % kIndexStep == 0) index_.push_back(bytesEnd_);
}

std::int64_t ReceiveLogView::FindBreak(std::int64_t from) const {
    while (from < bytesEnd_) {
        const char* block =
            blocks_[static_cast<std::size_t>(from / kBlockSize - firstBlock_)].get();
        const std::int64_t offset = from % kBlockSize;
        const std::int64_t length = std::min(kBlockSize, bytesEnd_ - (from - offset)) - offset;
        if (const void* found = std::memchr(block + offset, '\n', static_cast<std::size_t>(length)))
            return from + (static_cast<const char*>(found) - (block + offset));
        from += length;
    }
    return bytesEnd_;
}

std::string ReceiveLogView::Bytes(std::int64_t begin, std::int64_t end) const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(end - begin));
    while (begin < end) {
        const char* block =
            blocks_[static_cast<std::size_t>(begin / kBlockSize - firstBlock_)].get();
        const std::int64_t offset = begin % kBlockSize;
        const std::int64_t length = std::min(kBlockSize - offset, end - begin);
        bytes.append(block + offset, static_cast<std::size_t>(length));
        begin += length;
    }
    return bytes;
}

qsizetype ReceiveLogView::CountBreaks(std::int64_t begin, std::int64_t end) const {
    qsizetype count = 0;
    for (std::int64_t at = FindBreak(begin); at < end; at = FindBreak(at + 1))
        ++count;
    return count;
}

// From the nearest entry of the index at or before the line, at most kIndexStep - 1 lines on.
ReceiveLogView::Span ReceiveLogView::LineSpan(qsizetype line) const {
    if (line == nextLine_ - 1) return Span{lastBegin_, bytesEnd_ - 1};
    qsizetype at = line / kIndexStep * kIndexStep;
    std::int64_t begin = 0;
    if (at <= firstLine_) {
        at = firstLine_;
        begin = firstByte_;
    } else {
        begin = index_[static_cast<std::size_t>(line / kIndexStep - indexBase_)];
    }
    for (; at < line; ++at)
        begin = FindBreak(begin) + 1;
    return Span{begin, FindBreak(begin)};
}

// Frees the oldest blocks while the lines kept hold more text than the budget; the lines that
// begin in a freed block are dropped whole, and the rest of a line that began there is dropped
// with it. The block where the newest line begins is never freed. Whatever stood on a dropped
// line moves to the oldest line kept: the top of the pane and the ends of the selection (so a
// selection entirely in dropped lines goes).
void ReceiveLogView::DropOldLines() {
    // Every line costs its break as well, so that a flood of empty lines is bounded too.
    while (bytesEnd_ - firstByte_ > textBudget_ && blocks_.size() > 1) {
        const std::int64_t next = (firstBlock_ + 1) * kBlockSize; // where the second block begins
        if (lastBegin_ < next) break;
        if (firstByte_ < next) {
            const std::int64_t first = FindBreak(next - 1) + 1;
            firstLine_ += CountBreaks(firstByte_, first);
            firstByte_ = first;
        }
        blocks_.pop_front();
        ++firstBlock_;
    }
    while (indexBase_ < firstLine_ / kIndexStep) {
        index_.pop_front();
        ++indexBase_;
    }
    top_ = std::max(top_, Row{firstLine_, 0});
    anchor_ = std::max(anchor_, Position{firstLine_, 0});
    cursor_ = std::max(cursor_, Position{firstLine_, 0});
}

// The widest character of the font among those a line can hold; a tab counts as one, as the
// rows of a long line set their tab stops that far apart.
qreal ReceiveLogView::WidestChar() const {
    if (widestChar_ <= 0) {
        const QFontMetricsF metrics(font());
        std::string all;
        for (int c = 1; c < 256; ++c)
            if (c != '\t' && c != '\n' && c != '\r') all.push_back(static_cast<char>(c));
        for (QChar c : FromCp1251(all))
            widestChar_ = std::max(widestChar_, metrics.horizontalAdvance(c));
        widestChar_ = std::max<qreal>(widestChar_, 1);
    }
    return widestChar_;
}

int ReceiveLogView::CharsPerRow() const {
    return std::max(1, static_cast<int>(TextWidth() / WidestChar()));
}

qreal ReceiveLogView::RowHeight() const { return QFontMetricsF(font()).lineSpacing(); }

// Text laid out at the pane's width, its first row at the top of the layout: wrapped at word
// boundaries (a whole line), or in one row (a row of a long line).
void ReceiveLogView::LayOut(const QString& text, QTextLayout& layout, bool wrap) const {
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    if (wrap) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    } else {
        option.setWrapMode(QTextOption::NoWrap);
        option.setTabStopDistance(WidestChar());
    }
    layout.setTextOption(option);
    const qreal width = TextWidth();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine visual = layout.createLine(); visual.isValid(); visual = layout.createLine()) {
        visual.setLeadingIncluded(true);
        visual.setLineWidth(width);
        visual.setPosition(QPointF(0, y));
        y += wrap ? visual.height() : RowHeight();
    }
    layout.endLayout();
}

int ReceiveLogView::RowCount(qsizetype line) const {
    const Span span = LineSpan(line);
    if (IsLong(span)) {
        const std::int64_t perRow = CharsPerRow();
        return static_cast<int>((span.end - span.begin + perRow - 1) / perRow);
    }
    QTextLayout layout;
    LayOut(FromCp1251(Bytes(span.begin, span.end)), layout, true);
    return layout.lineCount();
}

qreal ReceiveLogView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

qreal ReceiveLogView::TextHeight() const { return viewport()->height() - 2 * kMargin; }

// Calls visit(line, offset, layout, y, firstRow) for each piece of text on screen from the
// top, until it returns false. A piece is a whole line, laid out with y where its first row
// would stand (above the pane for a line scrolled partly out) and firstRow the first of its
// rows on screen; or one row of a long line, with y where it stands and firstRow 0. offset is
// where the piece begins in its line.
template <class Visit> void ReceiveLogView::ForEachPieceOnScreen(Visit visit) const {
    if (top_.line >= nextLine_) return;
    const int bottom = viewport()->height();
    qreal y = kMargin;
    Span span = LineSpan(top_.line);
    for (qsizetype i = top_.line; i < nextLine_ && y < bottom; ++i) {
        if (i != top_.line) {
            span.begin = span.end + 1;
            span.end = FindBreak(span.begin);
        }
        const int firstRow = i == top_.line ? top_.row : 0;
        if (IsLong(span)) {
            const std::int64_t perRow = CharsPerRow();
            for (std::int64_t at = span.begin + firstRow * perRow; at < span.end && y < bottom;
                 at += perRow) {
                QTextLayout layout;
                LayOut(FromCp1251(Bytes(at, std::min(at + perRow, span.end))), layout, false);
                if (!visit(i, static_cast<qsizetype>(at - span.begin), layout, y, 0)) return;
                y += RowHeight();
            }
            continue;
        }
        QTextLayout layout;
        LayOut(FromCp1251(Bytes(span.begin, span.end)), layout, true);
        y -= layout.lineAt(std::min(firstRow, layout.lineCount() - 1)).y();
        if (!visit(i, qsizetype{0}, layout, y, firstRow)) return;
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        y += last.y() + last.height();
    }
}

// The end is the first row of the last full page, found from the last line back until the
// pane is full: the newest row then stands at the pane's bottom. Only that page is laid out,
// however long the log; a long line's rows are counted without laying them out.
void ReceiveLogView::UpdateScrollRange() {
    const qreal available = TextHeight();
    qreal used = 0;
    end_ = Row{firstLine_, 0};
    for (qsizetype i = nextLine_ - 1; i >= firstLine_; --i) {
        const Span span = LineSpan(i);
        int rows = 0;
        int row = 0;
        if (IsLong(span)) {
            rows = RowCount(i);
            const qreal height = RowHeight();
            const int fit = std::clamp(static_cast<int>((available - used) / height), 0, rows);
            row = rows - fit;
            used += fit * height;
        } else {
            QTextLayout layout;
            LayOut(FromCp1251(Bytes(span.begin, span.end)), layout, true);
            rows = row = layout.lineCount();
            while (row > 0 && used + layout.lineAt(row - 1).height() <= available)
                used += layout.lineAt(--row).height();
        }
        if (row == 0) {
            end_ = Row{i, 0};
            continue;
        }
        if (row < rows)
            end_ = Row{i, row}; // part of this line fits
        else if (i == nextLine_ - 1)
            end_ = Row{i, rows - 1}; // a pane lower than a row
        break;
    }
    QScrollBar* bar = verticalScrollBar();
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    movingBar_ = true;
    bar->setPageStep(std::max(1, static_cast<int>(available) / lineHeight));
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(end_.line - firstLine_,
                                                          std::numeric_limits<int>::max())));
    movingBar_ = false;
}

void ReceiveLogView::ScrollTo(Row row) {
    top_ = std::max(std::min(row, end_), Row{firstLine_, 0});
    movingBar_ = true;
    verticalScrollBar()->setValue(static_cast<int>(top_.line - firstLine_));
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
    while (rows < 0 && to > Row{firstLine_, 0}) {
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
        const qsizetype value = firstLine_ + verticalScrollBar()->value();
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
    ForEachPieceOnScreen([&](qsizetype i, qsizetype offset, QTextLayout& layout, qreal y, int) {
        QList<QTextLayout::FormatRange> selection;
        if (HasSelection() && i >= from.line && i <= to.line) {
            const qsizetype length = layout.text().size();
            const qsizetype begin =
                i == from.line ? std::max<qsizetype>(0, from.column - offset) : 0;
            const qsizetype end = i == to.line ? std::min(length, to.column - offset) : length;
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
}

void ReceiveLogView::resizeEvent(QResizeEvent* event) {
    const bool follow = top_ >= end_;
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    if (follow) {
        ScrollTo(end_);
    } else {
        if (top_.line < nextLine_) // the line may wrap to fewer rows now
            top_.row = std::min(top_.row, RowCount(top_.line) - 1);
        ScrollTo(top_);
    }
}

void ReceiveLogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widestChar_ = 0;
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
        ScrollTo(Row{firstLine_, 0});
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
    Position at{firstLine_, 0};
    ForEachPieceOnScreen(
        [&](qsizetype i, qsizetype offset, QTextLayout& layout, qreal y, int firstRow) {
            for (int k = firstRow; k < layout.lineCount(); ++k) {
                const QTextLine row = layout.lineAt(k);
                at = Position{i, offset + row.xToCursor(point.x() - kMargin)};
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
