#pragma once
// The receive log: a read-only pane of lines that only grows at its end (or is emptied at
// once), built for floods of short lines.
//
// The lines live in a ReceiveLogStore (link/receive_log_store.h) as their code-page 1251 bytes,
// within its budget (64 MiB by default, a line counted with its break); only the lines on
// screen are turned into text and laid out when the pane is painted. Appending thousands of
// lines therefore costs a copy of their bytes and one repaint. Lines wrap at word boundaries at
// the pane's width. Received lines are packets, which the framer keeps under 1024 bytes, so a
// line is laid out quickly whatever it holds.
//
// The vertical scroll bar counts lines: its value is the line at the top of the pane. The wheel
// and the arrow and page keys move by rows, so a line wrapped to more rows than the pane has
// can be read to its end. Scrolled to its end, the pane shows the newest row at its bottom and
// follows new lines; scrolled back, it stays where the operator left it.
// The operator can select with the mouse (Shift extends, a double click takes one line), select
// all and copy, by keys or the context menu, whose "Save As…" asks the window to save the log.

#include "link/receive_log_store.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QTextLayout;
class QTimer;

namespace kavrel {

class SteadyScrollBar;

class ReceiveLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qsizetype kTextBudget = ReceiveLogStore::kDefaultBudget; // by default

    // budget: the most characters of text the log keeps, a line break counted as one (lines
    // dropped whole; the newest line stays).
    explicit ReceiveLogView(QWidget* parent = nullptr, qsizetype budget = kTextBudget);
    ~ReceiveLogView() override;

    // Appends text as new last lines: it is split where it holds CR LF, CR or LF, so a text that
    // ends in a line break is followed by an empty line; an empty text adds one empty line.
    // Then the oldest lines are dropped while more than the text budget is kept. The first
    // form takes code-page 1251 bytes; the second converts, a character without a code-page
    // byte becoming "?".
    void appendLines(std::string_view cp1251);
    void appendLines(QStringView text);
    void clear();

    // Lines are counted from the oldest one kept.
    qsizetype lineCount() const { return store_.LineCount(); }
    QString line(qsizetype index) const; // index from 0 to lineCount() - 1
    qsizetype lineLength(qsizetype index) const;
    // Every line kept as its code-page 1251 bytes, the lines joined by LF: the pane's text.
    std::string text() const;
    qsizetype topLine() const { return top_.line - store_.FirstLine(); } // the line at the top
    int topRow() const { return top_.row; } // its rows scrolled out above the pane

    QString selectedText() const; // the selected part, lines joined by LF
    void selectAll();
    void copy() const; // the selection to the clipboard; nothing when none
    // Whether the window records the line: "Stop recording" is enabled only then.
    void setRecording(bool recording) { recording_ = recording; }
    bool recording() const { return recording_; }

Q_SIGNALS:
    void saveAsRequested(); // "Save As…" chosen in the context menu; the window writes the file
    // "Record…" and "Stop recording" chosen in the context menu; the window records the line.
    void recordRequested();
    void stopRecordingRequested();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Positions and rows count lines from the first ever appended (since the last clear), so
    // that they stay on their text when old lines are dropped.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };
    struct Row { // a row of a wrapped line
        qsizetype line = 0;
        int row = 0;
        auto operator<=>(const Row&) const = default;
    };

    using Span = ReceiveLogStore::Span;
    qsizetype Length(qsizetype line) const { return store_.LineSpan(line).Length(); }
    void FollowDroppedLines();

    void LayOut(const QString& text, QTextLayout& layout) const;
    const QTextLayout& LaidOut(qsizetype line, const Span& span) const;
    const QTextLayout& LaidOut(qsizetype line) const;
    void TrimLaidOut() const;
    void ForgetLaidOut() const; // the width or the font changed, or the lines went
    int RowCount(qsizetype line) const;
    qreal TextWidth() const;
    qreal TextHeight() const;
    template <class Visit> void ForEachLineOnScreen(Visit visit) const;
    void UpdateScrollRange();
    void ScrollTo(Row row);
    void ScrollRows(int rows);
    Position PositionAt(QPoint point) const;
    void DragTo(QPoint point);
    void AutoScroll();
    bool HasSelection() const { return anchor_ != cursor_; }

    ReceiveLogStore store_;
    SteadyScrollBar* bar_ = nullptr; // the vertical one

    Position anchor_;              // where the selection began
    Position cursor_;              // where it ends; no selection when both are equal
    bool selecting_ = false;       // the left button is down and drags the selection
    QPoint dragPoint_;             // the last place of the mouse while selecting
    QTimer* autoScroll_ = nullptr; // scrolls while a drag stays above or below the pane
    Row top_;                      // the row at the top of the pane
    Row end_;                      // the top row when scrolled to the end
    bool movingBar_ = false;       // the bar follows top_, not the other way round
    bool recording_ = false;       // the window records the line
    int wheelDelta_ = 0;           // wheel turns not yet worth a whole row
    // The lines near the screen laid out, by line, at the width laidOutWidth_; lines of the
    // same text share one layout, found by the text among those laid out last.
    mutable std::unordered_map<qsizetype, std::shared_ptr<const QTextLayout>> laidOut_;
    mutable QHash<QString, std::shared_ptr<const QTextLayout>> laidOutTexts_;
    mutable qreal laidOutWidth_ = -1;
};

} // namespace kavrel
