#include "console/receive_log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace kavrel {

namespace {

constexpr int kMargin = 4;        // between the frame and the text, as in Qt's text panes
constexpr int kAutoScrollMs = 50; // one line per tick while a drag is outside the pane

} // namespace

ReceiveLogView::ReceiveLogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, 0); // lines wrap at the pane's width
    autoScroll_ = new QTimer(this);
    autoScroll_->setInterval(kAutoScrollMs);
    connect(autoScroll_, &QTimer::timeout, this, &ReceiveLogView::AutoScroll);
}

ReceiveLogView::~ReceiveLogView() = default;

void ReceiveLogView::appendLines(QStringView text) {
    QScrollBar* bar = verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    qsizetype begin = 0;
    for (;;) {
        starts_.push_back(text_.size());
        qsizetype end = begin;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        text_.append(text.mid(begin, end - begin));
        if (end == text.size()) break;
        begin =
            end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
    UpdateScrollRange();
    if (follow) bar->setValue(bar->maximum());
    viewport()->update();
}

void ReceiveLogView::clear() {
    text_ = QString();
    std::vector<qsizetype>().swap(starts_); // give the memory of a long log back
    anchor_ = cursor_ = Position{};
    UpdateScrollRange();
    viewport()->update();
}

QStringView ReceiveLogView::line(qsizetype index) const {
    const qsizetype begin = starts_[static_cast<std::size_t>(index)];
    const qsizetype end =
        index + 1 < lineCount() ? starts_[static_cast<std::size_t>(index + 1)] : text_.size();
    return QStringView(text_).mid(begin, end - begin);
}

QStringList ReceiveLogView::lines() const {
    QStringList all;
    all.reserve(lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i)
        all.append(line(i).toString());
    return all;
}

int ReceiveLogView::topLine() const { return verticalScrollBar()->value(); }

QString ReceiveLogView::selectedText() const {
    const auto [from, to] = std::minmax(anchor_, cursor_);
    QString selected;
    for (qsizetype i = from.line; i <= to.line && i < lineCount(); ++i) {
        const QStringView whole = line(i);
        const qsizetype begin = i == from.line ? from.column : 0;
        const qsizetype end = i == to.line ? to.column : whole.size();
        if (i != from.line) selected += u'\n';
        selected += whole.mid(begin, end - begin);
    }
    return selected;
}

void ReceiveLogView::selectAll() {
    if (lineCount() == 0) return;
    anchor_ = Position{};
    cursor_ = Position{lineCount() - 1, line(lineCount() - 1).size()};
    viewport()->update();
}

void ReceiveLogView::copy() const {
    if (HasSelection()) QApplication::clipboard()->setText(selectedText());
}

// One line laid out at the pane's width, its first visual line at the top of the layout.
void ReceiveLogView::LayOut(qsizetype index, QTextLayout& layout) const {
    layout.setText(line(index).toString());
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

qreal ReceiveLogView::LineHeight(qsizetype index) const {
    QTextLayout layout;
    LayOut(index, layout);
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.height();
}

qreal ReceiveLogView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

// The scroll bar ends at the first line of the last full page, so that scrolled to the end
// the pane shows the newest lines at its bottom. Only that page is laid out.
void ReceiveLogView::UpdateScrollRange() {
    const qreal available = viewport()->height() - 2 * kMargin;
    qsizetype first = lineCount();
    qreal used = 0;
    while (first > 0) {
        const qreal height = LineHeight(first - 1);
        if (used + height > available && first < lineCount()) break;
        used += height;
        --first;
    }
    QScrollBar* bar = verticalScrollBar();
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    bar->setPageStep(std::max(1, static_cast<int>(available) / lineHeight));
    bar->setRange(0, static_cast<int>(std::min<qsizetype>(first, std::numeric_limits<int>::max())));
}

void ReceiveLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(group, QPalette::Text));
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const int bottom = viewport()->height();
    qreal y = kMargin;
    for (qsizetype i = topLine(); i < lineCount() && y < bottom; ++i) {
        QTextLayout layout;
        LayOut(i, layout);
        QList<QTextLayout::FormatRange> selection;
        if (HasSelection() && i >= from.line && i <= to.line) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(i == from.line ? from.column : 0);
            range.length =
                static_cast<int>(i == to.line ? to.column : line(i).size()) - range.start;
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selection.append(range);
        }
        layout.draw(&painter, QPointF(kMargin, y), selection);
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        y += last.y() + last.height();
    }
}

void ReceiveLogView::resizeEvent(QResizeEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    if (follow) bar->setValue(bar->maximum());
}

void ReceiveLogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateScrollRange();
        viewport()->update();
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
    static constexpr std::pair<int, QAbstractSlider::SliderAction> kScrollKeys[] = {
        {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
        {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},
        {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
        {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
        {Qt::Key_Home, QAbstractSlider::SliderToMinimum},
        {Qt::Key_End, QAbstractSlider::SliderToMaximum},
    };
    for (const auto& [key, action] : kScrollKeys) {
        if (event->key() == key) {
            verticalScrollBar()->triggerAction(action);
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The line and character under a point of the viewport; a point above or below the text
// counts as on its first or last line on screen.
ReceiveLogView::Position ReceiveLogView::PositionAt(QPoint point) const {
    if (lineCount() == 0) return {};
    const int bottom = std::max(0, viewport()->height() - 1);
    const qreal pointY = std::clamp(point.y(), 0, bottom);
    qreal y = kMargin;
    for (qsizetype i = topLine(); i < lineCount(); ++i) {
        QTextLayout layout;
        LayOut(i, layout);
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        const qreal height = last.y() + last.height();
        if (pointY < y + height || i + 1 == lineCount() || y + height >= bottom) {
            for (int k = 0; k < layout.lineCount(); ++k) {
                const QTextLine visual = layout.lineAt(k);
                if (pointY < y + visual.y() + visual.height() || k + 1 == layout.lineCount())
                    return {i, visual.xToCursor(point.x() - kMargin)};
            }
        }
        y += height;
    }
    return {};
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
    cursor_ = Position{at, line(at).size()};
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
    menu.exec(event->globalPos());
}

} // namespace kavrel
